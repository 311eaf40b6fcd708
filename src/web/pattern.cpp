/*
 * Finds every match of a Perl-syntax pattern in a byte text with Boost.Regex and records byte
 * offsets of each submatch. Compile builds the regex in the classic locale and derives a literal
 * that every match must end with. SearchAll cuts the subject after the last occurrence of that
 * literal, then repeats regex_search from the end of each match. SubmatchText turns a recorded
 * submatch back into text. A failed Compile keeps the previous regex, and a Pattern never compiled
 * finds nothing.
 */
#include "web/pattern.h"

#include <boost/regex.hpp>
#include <cctype>
#include <cstring>
#include <exception>
#include <locale>
#include <string_view>

namespace tallyra {

namespace {

// Whether the text between braces is a counted repetition: a digit first, then only digits and at
// most one comma, so "2,5" and "3," pass while ",3" and "2,5,7" fail.
bool IsQuantifierBody(std::string_view inside)
{
    // n, n, or n,m
    if (inside.empty() || !std::isdigit(static_cast<unsigned char>(inside.front())))
        return false;
    int commas = 0;
    for (const char c : inside) {
        if (c == ',')
            ++commas;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return commas <= 1;
}

// The literal text every match must end with, or "" when it cannot be told for sure.
// Only plain patterns qualify: anything that can look past the end of a match (look-ahead,
// "$", word boundaries, inline options, verbs) or whose meaning is not plain here gives "".
std::string RequiredLiteralTail(std::string_view p)
{
    std::string run; // literal bytes at the end of the top level so far
    // Whether the last byte of run came from a single literal, the byte a following quantifier
    // applies to.
    bool lastWasLiteral = false;
    // Open groups; only bytes at depth 0 can join the tail.
    int depth = 0;
    // A non-literal atom at top level means only literals after it can still form the tail, e.g.
    // "ab.cd" gives "cd".
    auto atom = [&] {
        if (depth == 0) {
            run.clear();
            lastWasLiteral = false;
        }
    };
    // After a quantifier nothing before it surely ends a match, so the run starts over, e.g.
    // "abc+d" gives "d".
    auto quantifier = [&] {
        if (depth == 0) {
            if (lastWasLiteral && !run.empty())
                run.pop_back();
            run.clear();
            lastWasLiteral = false;
        }
    };
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        switch (c) {
        // Only the shorthands \d \D \w \W \s \S count as atoms; other letter or digit escapes
        // (back-references, \b, \x and the like) give "", and an escaped punctuation byte is that
        // literal byte.
        case '\\': {
            if (i + 1 >= p.size())
                return {};
            const char e = p[++i];
            // Word boundaries and buffer ends, not literals.
            if (e == '<' || e == '>' || e == '`' || e == '\'')
                return {};
            if (std::isalnum(static_cast<unsigned char>(e))) {
                if (!std::strchr("dDwWsS", e))
                    return {};
                atom();
            } else if (depth == 0) {
                run += e;
                lastWasLiteral = true;
            }
            break;
        }
        // A bracket expression is one non-literal atom. A ']' right after '[' or '[^' is a member,
        // escapes skip their next byte, and [: :], [= =], [. .] skip to their own closer, so
        // "[]a]x" ends at the second ']' and leaves "x".
        case '[': {
            size_t j = i + 1;
            if (j < p.size() && p[j] == '^')
                ++j;
            if (j < p.size() && p[j] == ']')
                ++j;
            for (; j < p.size() && p[j] != ']'; ++j) {
                if (p[j] == '\\') {
                    if (j + 1 >= p.size())
                        return {};
                    const char e = p[j + 1];
                    if (std::isalnum(static_cast<unsigned char>(e)) && !std::strchr("dDwWsS", e))
                        return {};
                    ++j;
                } else if (p[j] == '[' && j + 1 < p.size() && std::strchr(":=.", p[j + 1])) {
                    const char kind[] = {p[j + 1], ']', '\0'};
                    const size_t close = p.find(kind, j + 2);
                    if (close == std::string_view::npos)
                        return {};
                    j = close + 1;
                }
            }
            // An unclosed bracket gives "".
            if (j >= p.size())
                return {};
            i = j;
            atom();
            break;
        }
        // Only plain groups and "(?:" are read; any other "(?" form and "(*" give "". Group
        // contents never join the tail.
        case '(':
            if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '*')) {
                if (p[i + 1] == '*' || i + 2 >= p.size() || p[i + 2] != ':')
                    return {};
                i += 2;
            }
            ++depth;
            break;
        // An unmatched ')' gives up; closing a top-level group clears the run, so "ab(c)" gives ""
        // and "(c)d" gives "d".
        case ')':
            if (--depth < 0)
                return {};
            atom();
            break;
        // Top-level alternatives can end in different literals, so no single tail exists.
        case '|':
            if (depth == 0)
                return {};
            break;
        case '*':
        case '+':
        case '?':
            quantifier();
            // A lazy or possessive suffix such as "*?" or "++" belongs to the same quantifier and
            // is skipped.
            if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '+'))
                ++i;
            break;
        // Only a well-formed counted repetition is read as a quantifier; any other brace, e.g.
        // "a{x}", gives "".
        case '{': {
            const size_t close = p.find('}', i);
            if (close == std::string_view::npos
                || !IsQuantifierBody(p.substr(i + 1, close - i - 1)))
                return {};
            quantifier();
            i = close;
            if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '+'))
                ++i;
            break;
        }
        case '$':
            return {};
        case '.':
        case '^':
        case ']':
        case '}':
            atom();
            break;
        default:
            if (depth == 0) {
                run += c;
                lastWasLiteral = true;
            }
            break;
        }
    }
    // An unclosed group gives "".
    if (depth != 0)
        return {};
    return run;
}

// Folds A-Z only, the same letters the classic locale that Compile imbues folds, so both searches
// agree on which bytes are equal.
unsigned char FoldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

size_t FindLast(std::string_view subject, std::string_view tail, bool caseSensitive)
{
    if (caseSensitive)
        return subject.rfind(tail);
    if (tail.size() > subject.size())
        return std::string_view::npos;
    // at runs from subject.size() - tail.size() down to 0 without the unsigned index wrapping;
    // with sizes 5 and 2 it takes 3, 2, 1, 0.
    for (size_t at = subject.size() - tail.size() + 1; at-- > 0;) {
        size_t k = 0;
        while (k < tail.size()
            && FoldCase(static_cast<unsigned char>(subject[at + k]))
                == FoldCase(static_cast<unsigned char>(tail[k])))
            ++k;
        if (k == tail.size())
            return at;
    }
    return std::string_view::npos;
}

} // namespace

struct Pattern::Impl
{
    boost::regex regex;
    // Stays false until a Compile succeeds; SearchAll finds nothing before then.
    bool compiled = false;
    bool caseSensitive = true;
    // Every match ends with this; nothing past its last occurrence needs searching.
    std::string tail;
};

Pattern::Pattern()
    : m_impl(std::make_unique<Impl>())
{ }

Pattern::~Pattern() = default;

bool Pattern::Compile(const Text &patternText, bool caseSensitive)
{
    try {
        // Built apart and swapped in only after assign succeeds, so a throwing pattern leaves the
        // previous regex, flags and tail as they were.
        boost::regex fresh;
        // Case folding of the classic locale: A-Z and a-z only, whatever the process locale.
        fresh.imbue(std::locale::classic());
        boost::regex::flag_type flags = boost::regex::perl;
        if (!caseSensitive)
            flags |= boost::regex::icase;
        fresh.assign(patternText, flags);
        m_impl->regex.swap(fresh);
    } catch (const std::exception &) {
        return false;
    }
    m_impl->compiled = true;
    m_impl->caseSensitive = caseSensitive;
    m_impl->tail = RequiredLiteralTail(patternText);
    return true;
}

std::vector<Match> Pattern::SearchAll(const Text &subject) const
{
    std::vector<Match> matches;
    if (!m_impl->compiled || subject.empty())
        return matches;

    const char *const begin = subject.data();
    const char *end = begin + subject.size();
    // With tail "</a>" last found at offset 100, end becomes begin + 104; no occurrence at all
    // means no match can exist.
    if (!m_impl->tail.empty()) {
        // Searching past the last place a match can end only costs time, and on a large page
        // without results that time grows with the square of its length.
        const size_t at = FindLast(subject, m_impl->tail, m_impl->caseSensitive);
        if (at == std::string_view::npos)
            return matches;
        end = begin + at + m_impl->tail.size();
    }

    const char *from = begin;
    boost::cmatch found;
    try {
        for (;;) {
            // match_prev_avail with begin as base lets "^", word boundaries and look-behind see
            // the byte before from instead of a text start.
            auto flags = boost::match_default;
            if (from != begin)
                flags |= boost::match_prev_avail;
            if (!boost::regex_search(from, end, found, m_impl->regex, flags, begin))
                break;
            Match match;
            match.submatches.resize(found.size());
            // Groups that did not take part keep their default Submatch.
            for (size_t n = 0; n < found.size(); ++n) {
                if (!found[n].matched)
                    continue;
                Submatch &s = match.submatches[n];
                // Offsets count bytes from the start of subject, starting at 0.
                s.start = static_cast<int>(found[n].first - begin);
                s.length = static_cast<int>(found[n].length());
                s.tookPart = true;
            }
            matches.push_back(std::move(match));
            // The whole search stops here, so "x*" on "ab" gives a single empty match at 0.
            if (found[0].length() == 0)
                break; // an empty match would be found again at the same place
            // The next search starts where this match ended, so matches never overlap.
            from = found[0].second;
        }
    } catch (const std::exception &) {
        // The engine gave up (too complex, or out of memory): keep what it found before.
    }
    return matches;
}

// Gives "" when n is out of range, the group did not take part or matched nothing, or the start
// lies past the end of subject.
Text SubmatchText(const Match &match, const Text &subject, int n)
{
    if (n < 0 || static_cast<size_t>(n) >= match.submatches.size())
        return {};
    const Submatch &s = match.submatches[static_cast<size_t>(n)];
    if (!s.tookPart || s.length <= 0 || s.start < 0
        || static_cast<size_t>(s.start) >= subject.size())
        return {};
    // substr shortens a length that runs past the end of subject.
    return subject.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length));
}

} // namespace tallyra
