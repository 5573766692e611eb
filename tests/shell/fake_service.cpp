/*
 * Runs the fake service as a node child whose standard input and output are pipes. The constructor
 * waits for one JSON ready line to learn the url and, with TLS, the certificate; the destructor
 * closes stdin, sends SIGTERM and waits for the exit. script, log and reset each send a request
 * through control, which uses libcurl and reports any transport failure or non-200 status to the
 * running test.
 */
#include "fake_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace testing_support {
namespace {

constexpr std::chrono::seconds kStartLimit{15};
constexpr std::chrono::seconds kStopLimit{10};

// The libcurl write callback appends each chunk to the string set as CURLOPT_WRITEDATA. It returns
// the full byte count, because a smaller return aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

}  // namespace

FakeService::FakeService(Transport transport) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps these ends out of any other process spawned later. The child still gets its
    // stdin and stdout, since a descriptor duplicated with dup2 does not keep the flag.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "fake service: no pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const std::string script = FAKE_SERVICE_SCRIPT;
    std::vector<const char*> argv = {"node", script.c_str(), "--port", "0"};
    if (transport == Transport::Tls)
        argv.push_back("--tls");
    argv.push_back(nullptr);
    const int spawned =
        posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copies of the child's ends, so a child that dies makes read_line see
    // end of file instead of waiting out kStartLimit.
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    const std::string line =
        spawned == 0 ? read_line(from_child[0], "the fake service's ready line", kStartLimit).value_or("")
                     : "";
    close(from_child[0]);
    // With no child, pid_ is reset so the destructor signals nothing.
    if (spawned != 0)
        pid_ = -1;
    const auto ready = trellis::parse_json(line);
    if (!ready || !ready->is_object() || !ready->contains("url")) {
        ADD_FAILURE() << "fake service did not start: " << line;
        return;
    }
    url_ = (*ready)["url"].get<std::string>();
    // The certificate stays empty when the ready line has none, as with plain HTTP.
    certificate_ = ready->value("certificate", "");
}

FakeService::~FakeService() {
    if (stdin_ >= 0)
        close(stdin_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_for_exit(pid_, "the fake service", kStopLimit);
    }
}

void FakeService::script(const trellis::Json& rules) {
    control("POST", "/__fake/script", trellis::to_compact_json(rules));
}

trellis::Json FakeService::log() {
    auto entries = trellis::parse_json(control("GET", "/__fake/log", ""));
    if (!entries || !entries->is_array()) {
        ADD_FAILURE() << "fake service: unreadable log";
        return trellis::Json::array();
    }
    return *entries;
}

void FakeService::reset() {
    control("POST", "/__fake/reset", "");
}

std::string FakeService::control(const char* method, const char* path, const std::string& body) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    const std::string url = url_ + path;
    std::string answer;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method);
    // Only POST sends a body, with its size given explicitly, so an empty body posts zero bytes.
    if (std::string_view(method) == "POST") {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    // The control channel trusts the fake's throwaway certificate; the client under test never does.
    curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    long status = 0;
    const CURLcode result = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != 200)
        ADD_FAILURE() << "fake service " << method << " " << path << ": " << curl_easy_strerror(result)
                      << ", " << status << " " << answer;
    return answer;
}

}  // namespace testing_support
