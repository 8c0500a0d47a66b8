// Answers the program's message boxes in tests through the host callback.
#pragma once
#include <string>
#include <vector>

struct SeenBox {
    std::string text;
    unsigned type;
    std::string title;
    unsigned long thread = 0; // the thread that showed it
};

// While alive, every box is recorded and answered with the next scripted reply.
// A box with no reply left fails the test and is answered "C" (Cancel).
class BoxHost {
  public:
    explicit BoxHost(std::vector<std::string> replies = {});
    ~BoxHost();
    void Expect(const std::string& reply) { replies_.push_back(reply); }
    const std::vector<SeenBox>& Seen() const { return seen_; }
    size_t Count() const { return seen_.size(); }
    // The text of the i-th box seen.
    const std::string& Text(size_t i) const { return seen_.at(i).text; }
    bool AllAnswered() const { return next_ == replies_.size(); }

    static const char* Answer(const char* text, unsigned type);

  private:
    std::vector<std::string> replies_;
    std::vector<SeenBox> seen_;
    size_t next_ = 0;
    std::string last_;
};

// Collects output lines of the host output callback.
std::vector<std::string>& CapturedOutputLines();

// Registers the host callbacks; the test entry calls it before any test runs.
void InstallTestHost();
