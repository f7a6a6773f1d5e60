// The regular-expression checks of text_match.h over std::regex.
#include "test/support/text_match.h"

#include <regex>

namespace qeltest {

struct Pattern::Impl {
    std::regex re;
};

namespace {

Groups groupsOf(const std::smatch &m) {
    Groups g;
    g.reserve(m.size());
    for (const std::ssub_match &sub : m) g.push_back(sub.str());
    return g;
}

// Hands the match's groups to *groups (if wanted) and passes the outcome through.
bool report(bool found, const std::smatch &m, Groups *groups) {
    // A failed check empties *groups, so groups left there by an earlier match can't be taken for
    // this one's.
    if (groups != nullptr) *groups = found ? groupsOf(m) : Groups();
    return found;
}

}  // namespace

Pattern::Pattern(const std::string &ecmaScriptExpr)
    : impl_(std::make_unique<Impl>(Impl{std::regex(ecmaScriptExpr)})) {}

// The destructor and the moves are defaulted here, where Impl is complete: unique_ptr must see the
// whole type to delete it.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern &&) noexcept = default;
Pattern &Pattern::operator=(Pattern &&) noexcept = default;

bool Pattern::match(const std::string &text, Groups *groups) const {
    std::smatch m;
    return report(std::regex_match(text, m, impl_->re), m, groups);
}

bool Pattern::search(const std::string &text, Groups *groups) const {
    std::smatch m;
    return report(std::regex_search(text, m, impl_->re), m, groups);
}

std::vector<Groups> Pattern::all(const std::string &text) const {
    std::vector<Groups> found;
    // The iterator steps past empty matches, so the loop ends; searching "a1b22" for [0-9]+ gives
    // {"1"} and {"22"}, and no match gives an empty vector.
    for (std::sregex_iterator it(text.begin(), text.end(), impl_->re), end; it != end; ++it)
        found.push_back(groupsOf(*it));
    return found;
}

bool fullMatch(const std::string &text, const std::string &expr, Groups *groups) {
    // Compiles the expression on each call; the groups are copied strings, so they outlive the
    // temporary Pattern.
    return Pattern(expr).match(text, groups);
}

bool search(const std::string &text, const std::string &expr, Groups *groups) {
    return Pattern(expr).search(text, groups);
}

}  // namespace qeltest
