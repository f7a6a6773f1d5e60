// Regular-expression checks on text that firmware printed, for tests. The standard library's
// regular expressions are built in text_match.cpp alone: each translation unit that instantiates
// them spends many seconds compiling them under the debug and sanitizer flags.
// The grammar is ECMAScript, the library's default, with no other flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qeltest {

// A match's text: [0] the whole match, then each group in order ("" for one that did not take
// part in the match).
using Groups = std::vector<std::string>;

class Pattern {
  public:
    explicit Pattern(const std::string &ecmaScriptExpr);  // throws regex_error if malformed
    ~Pattern();
    Pattern(Pattern &&) noexcept;
    Pattern &operator=(Pattern &&) noexcept;
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // Whether the whole text matches; on success the groups go to *groups, on failure it is
    // left empty.
    bool match(const std::string &text, Groups *groups = nullptr) const;
    // Whether some part of the text matches; *groups as for match(), of the first match.
    bool search(const std::string &text, Groups *groups = nullptr) const;
    // Every non-overlapping match, in order.
    std::vector<Groups> all(const std::string &text) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-off forms of Pattern(expr).match(text) and Pattern(expr).search(text).
bool fullMatch(const std::string &text, const std::string &expr, Groups *groups = nullptr);
bool search(const std::string &text, const std::string &expr, Groups *groups = nullptr);

}  // namespace qeltest
