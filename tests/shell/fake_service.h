#pragma once
// The fake service (tests/fake-service) as a child process: started on a free loopback port, scripted and
// read through its control requests, stopped with the object. Failures are reported to the running test.
#include <sys/types.h>

#include <string>

#include "trellis/json.h"

namespace testing_support {

class FakeService {
  public:
    enum class Transport { Http, Tls };

    explicit FakeService(Transport transport = Transport::Http);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:<port>" (https with TLS); empty when the service did not start.
    const std::string& url() const { return url_; }
    // With TLS: the PEM text of its throwaway certificate, which is its own certificate authority.
    const std::string& certificate() const { return certificate_; }

    void script(const trellis::Json& rules);  // a JSON array of rules (tests/fake-service/README.md)
    trellis::Json log();                      // the requests so far, oldest first
    void reset();

  private:
    std::string control(const char* method, const char* path, const std::string& body);

    pid_t pid_ = -1;
    int stdin_ = -1;  // closing it ends the service
    std::string url_;
    std::string certificate_;
};

}  // namespace testing_support
