#pragma once

#include "text/text.h"

#include <memory>
#include <vector>

namespace tallyra {

struct Submatch
{
    int start = 0; // byte offset from the first byte of the searched text
    int length = 0;
    bool tookPart = false;
};

// Offsets only; read the bytes with SubmatchText and the searched text.
struct Match
{
    std::vector<Submatch> submatches; // [0] is the whole match
};

// A Perl-syntax regular expression over bytes in which "." also matches line breaks.
class Pattern
{
public:
    Pattern();
    ~Pattern();
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // On failure returns false and keeps what was compiled before.
    bool Compile(const Text &patternText, bool caseSensitive = true);

    // Non-overlapping matches, left to right. Empty for an empty subject or a
    // never-compiled pattern; if the engine gives up part-way, the matches so far.
    std::vector<Match> SearchAll(const Text &subject) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

Text SubmatchText(const Match &match, const Text &subject, int n);

} // namespace tallyra
