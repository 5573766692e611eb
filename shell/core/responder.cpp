/*
 * Responder carries a command's single answer: resolve or reject hands it to the deliver callback
 * and clears it, so later calls do nothing. A responder that is destroyed or overwritten without
 * answering rejects on its own.
 */
#include "trellis/app.h"

namespace trellis {

Responder::Responder(Deliver deliver) : deliver_(std::move(deliver)) {}

Responder::Responder(Responder&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        if (deliver_)
            reject("command ended without an answer");
        deliver_ = std::exchange(other.deliver_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (deliver_)
        reject("command ended without an answer");
}

void Responder::resolve(Json value) {
    // deliver_ is cleared before the callback runs, so a callback that reaches this responder
    // again finds it spent.
    if (auto deliver = std::exchange(deliver_, nullptr))
        deliver(std::move(value));
}

void Responder::reject(std::string text) {
    if (auto deliver = std::exchange(deliver_, nullptr))
        deliver(fail(std::move(text)));
}

}  // namespace trellis
