// A command line split into words that stay alive for the call, as the console hands a handler
// its command line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace porttest {

class Words {
  public:
    explicit Words(const std::string &line) {
        std::istringstream in(line);
        std::string w;
        while (in >> w) words_.push_back(w);
        for (std::string &s : words_) ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return int(words_.size()); }
    char **argv() { return ptrs_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

}  // namespace porttest
