#include "text/pattern.h"

#include "text/text.h"

#include <array>
#include <boost/regex.hpp>
#include <cctype>
#include <cstring>
#include <exception>
#include <locale>
#include <optional>
#include <string_view>

namespace tallyra {

namespace {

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
    bool lastWasLiteral = false;
    int depth = 0;
    auto atom = [&] {
        if (depth == 0) {
            run.clear();
            lastWasLiteral = false;
        }
    };
    auto quantifier = [&] {
        if (depth == 0) {
            if (lastWasLiteral && !run.empty())
                run.pop_back();
            run.clear();
            lastWasLiteral = false;
        }
    };
    // A quantifier that ends at p[at], and its lazy mark if one follows. False for a
    // possessive one: like an atomic group it gives back nothing it took, so a subject cut
    // short can match where the whole one does not.
    auto quantified = [&](size_t &at) {
        if (at + 1 < p.size() && p[at + 1] == '+')
            return false;
        quantifier();
        if (at + 1 < p.size() && p[at + 1] == '?')
            ++at;
        return true;
    };
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        switch (c) {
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
            if (j >= p.size())
                return {};
            i = j;
            atom();
            break;
        }
        case '(':
            if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '*')) {
                if (p[i + 1] == '*' || i + 2 >= p.size() || p[i + 2] != ':')
                    return {};
                i += 2;
            }
            ++depth;
            break;
        case ')':
            if (--depth < 0)
                return {};
            atom();
            break;
        case '|':
            if (depth == 0)
                return {};
            break;
        case '*':
        case '+':
        case '?':
            if (!quantified(i))
                return {};
            break;
        case '{': {
            const size_t close = p.find('}', i);
            if (close == std::string_view::npos
                || !IsQuantifierBody(p.substr(i + 1, close - i - 1)))
                return {};
            i = close;
            if (!quantified(i))
                return {};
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
    if (depth != 0)
        return {};
    return run;
}

unsigned char FoldCase(unsigned char c)
{
    return static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
}

// A literal prepared for Boyer-Moore-Horspool searches in both directions; letters A-Z fold to
// a-z when case is ignored, as the engine's classic-locale folding does.
class Literal
{
public:
    Literal(std::string_view text, bool caseSensitive)
        : m_fold(!caseSensitive)
    {
        for (const char c : text)
            m_bytes.push_back(static_cast<char>(Key(static_cast<unsigned char>(c))));
        const size_t m = m_bytes.size();
        m_forward.fill(m);
        m_backward.fill(m);
        for (size_t j = 0; j + 1 < m; ++j)
            m_forward[Byte(j)] = m - 1 - j;
        for (size_t j = m; j-- > 1;)
            m_backward[Byte(j)] = j;
    }

    size_t Size() const { return m_bytes.size(); }

    // First occurrence that starts at or after `from`.
    size_t FindFirst(std::string_view subject, size_t from) const
    {
        const size_t m = m_bytes.size();
        if (m == 0 || from > subject.size() || subject.size() - from < m)
            return std::string_view::npos;
        if (ScanByByte(0)) {
            const char *const data = subject.data();
            const char *const last = data + subject.size() - m; // the last possible start
            for (const char *p = data + from; p <= last; ++p) {
                p = static_cast<const char *>(std::memchr(p, m_bytes[0], last - p + 1));
                if (p == nullptr)
                    break;
                if (Equal(subject, p - data))
                    return p - data;
            }
            return std::string_view::npos;
        }
        for (size_t at = from; at + m <= subject.size();) {
            if (Equal(subject, at))
                return at;
            at += m_forward[Key(static_cast<unsigned char>(subject[at + m - 1]))];
        }
        return std::string_view::npos;
    }

    size_t FindLast(std::string_view subject) const
    {
        const size_t m = m_bytes.size();
        if (m == 0 || subject.size() < m)
            return std::string_view::npos;
#if defined(__GLIBC__)
        if (ScanByByte(m - 1)) {
            const char *const data = subject.data();
            // Candidates for the literal's last byte, from the end of the subject backwards.
            for (size_t limit = subject.size(); limit >= m;) {
                const void *p = memrchr(data + m - 1, m_bytes[m - 1], limit - (m - 1));
                if (p == nullptr)
                    break;
                const size_t at
                    = static_cast<size_t>(static_cast<const char *>(p) - data) - (m - 1);
                if (Equal(subject, at))
                    return at;
                limit = at + m - 1;
            }
            return std::string_view::npos;
        }
#endif
        for (size_t at = subject.size() - m;;) {
            if (Equal(subject, at))
                return at;
            const size_t shift = m_backward[Key(static_cast<unsigned char>(subject[at]))];
            if (shift > at)
                return std::string_view::npos;
            at -= shift;
        }
    }

private:
    // Short literals skip too little with shift tables; a vectorised scan for one of their
    // bytes does better, as long as that byte has no other case to look for.
    bool ScanByByte(size_t j) const
    {
        return m_bytes.size() < 8 && !(m_fold && Byte(j) >= 'a' && Byte(j) <= 'z');
    }

    unsigned char Key(unsigned char c) const
    {
        return m_fold ? FoldCase(c) : c;
    }
    unsigned char Byte(size_t j) const
    {
        return static_cast<unsigned char>(m_bytes[j]);
    }

    bool Equal(std::string_view subject, size_t at) const
    {
        if (!m_fold)
            return std::memcmp(subject.data() + at, m_bytes.data(), m_bytes.size()) == 0;
        for (size_t k = m_bytes.size(); k-- > 0;) {
            if (Key(static_cast<unsigned char>(subject[at + k])) != Byte(k))
                return false;
        }
        return true;
    }

    bool m_fold;
    std::string m_bytes; // folded when case is ignored
    std::array<size_t, 256> m_forward {}; // shift by the window's last byte
    std::array<size_t, 256> m_backward {}; // shift by the window's first byte
};

// A pattern made only of literal runs joined by lazy "any run"s (".*?"), with capturing
// groups that are not repeated: for instance  href="(.*?)" target="_blank" .  Its leftmost,
// first-choice match takes each literal at its earliest place after the one before, and if
// that fails no later start can succeed either; so all matches are found in one forward pass,
// where the backtracking engine would retry the rest of the subject from every start.
struct LiteralChain
{
    struct Boundary
    {
        size_t literal = 0; // the bound lies in this literal ...
        size_t offset = 0; // ... this many bytes after its first byte
    };
    struct Group
    {
        Boundary open;
        Boundary close;
    };

    std::vector<Literal> literals; // literal i+1 follows a lazy run after literal i
    std::vector<Group> groups; // capturing groups in the order of their opening parentheses
};

const char kEscapedLiterals[] = ".\\^$|?*+()[]{}/\"-:;,=!@#%&~_ ";

// The chain for `p`, or nothing when `p` is not of that plain form.
std::optional<LiteralChain> ParseLiteralChain(std::string_view p, bool caseSensitive)
{
    std::vector<std::string> runs(1);
    std::vector<LiteralChain::Group> groups;
    std::vector<std::optional<size_t>> open; // per open parenthesis: its group, if capturing
    auto here = [&] { return LiteralChain::Boundary {runs.size() - 1, runs.back().size()}; };
    auto quantified
        = [&](size_t next) { return next < p.size() && std::strchr("?*+{", p[next]) != nullptr; };
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '.') {
            if (p.substr(i, 3) != ".*?" || quantified(i + 3) || runs.back().empty())
                return std::nullopt;
            runs.emplace_back();
            i += 2;
        } else if (c == '(') {
            if (p.substr(i, 3) == "(?:") {
                open.emplace_back();
                i += 2;
            } else if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '*')) {
                return std::nullopt;
            } else {
                open.emplace_back(groups.size());
                groups.push_back({here(), {}});
            }
        } else if (c == ')') {
            if (open.empty() || quantified(i + 1))
                return std::nullopt;
            if (open.back())
                groups[*open.back()].close = here();
            open.pop_back();
        } else if (c == '\\') {
            // Only escaped punctuation stands for itself; letters, digits and the four
            // word and buffer bounds are classes, assertions or references.
            if (i + 1 >= p.size() || p[i + 1] == '\0'
                || std::strchr(kEscapedLiterals, p[i + 1]) == nullptr)
                return std::nullopt;
            if (quantified(i + 2))
                return std::nullopt;
            runs.back() += p[++i];
        } else if (std::strchr("^$|?*+[]{}", c) != nullptr || quantified(i + 1)) {
            return std::nullopt;
        } else {
            runs.back() += c;
        }
    }
    if (!open.empty() || runs.back().empty())
        return std::nullopt;
    LiteralChain chain;
    for (const std::string &run : runs)
        chain.literals.emplace_back(run, caseSensitive);
    chain.groups = std::move(groups);
    return chain;
}

std::vector<Match> SearchChain(const LiteralChain &chain, std::string_view subject)
{
    std::vector<Match> matches;
    std::vector<size_t> at(chain.literals.size());
    for (size_t from = 0;;) {
        size_t pos = from;
        for (size_t i = 0; i < chain.literals.size(); ++i) {
            at[i] = chain.literals[i].FindFirst(subject, pos);
            if (at[i] == std::string_view::npos)
                return matches; // and no later start can do better
            pos = at[i] + chain.literals[i].Size();
        }
        auto offset = [&](const LiteralChain::Boundary &b) {
            return static_cast<int>(at[b.literal] + b.offset);
        };
        Match &match = matches.emplace_back();
        match.submatches.reserve(chain.groups.size() + 1);
        match.submatches.push_back(
            {static_cast<int>(at.front()), static_cast<int>(pos - at.front()), true});
        for (const LiteralChain::Group &g : chain.groups)
            match.submatches.push_back({offset(g.open), offset(g.close) - offset(g.open), true});
        from = pos; // never stuck: the first literal is not empty
    }
}

} // namespace

struct Pattern::Impl
{
    boost::regex regex;
    bool compiled = false;
    bool caseSensitive = true;
    // Every match ends with this; nothing past its last occurrence needs searching.
    std::optional<Literal> tail;
    // Set when the pattern can be matched without the engine.
    std::optional<LiteralChain> chain;
};

Pattern::Pattern()
    : m_impl(std::make_unique<Impl>())
{ }

Pattern::~Pattern() = default;

bool Pattern::Compile(const Text &patternText, bool caseSensitive)
{
    try {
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
    m_impl->tail.reset();
    if (const std::string tail = RequiredLiteralTail(patternText); !tail.empty())
        m_impl->tail.emplace(tail, caseSensitive);
    m_impl->chain = ParseLiteralChain(patternText, caseSensitive);
    return true;
}

std::vector<Match> Pattern::SearchAll(const Text &subject) const
{
    std::vector<Match> matches;
    if (!m_impl->compiled || subject.empty())
        return matches;

    if (m_impl->chain)
        return SearchChain(*m_impl->chain, subject);

    const char *const begin = subject.data();
    const char *end = begin + subject.size();
    if (m_impl->tail) {
        // Searching past the last place a match can end only costs time, and on a large page
        // without results that time grows with the square of its length.
        const size_t at = m_impl->tail->FindLast(subject);
        if (at == std::string_view::npos)
            return matches;
        end = begin + at + m_impl->tail->Size();
    }

    const char *from = begin;
    boost::cmatch found;
    try {
        for (;;) {
            auto flags = boost::match_default;
            if (from != begin)
                flags |= boost::match_prev_avail;
            if (!boost::regex_search(from, end, found, m_impl->regex, flags, begin))
                break;
            Match match;
            match.submatches.resize(found.size());
            for (size_t n = 0; n < found.size(); ++n) {
                if (!found[n].matched)
                    continue;
                Submatch &s = match.submatches[n];
                s.start = static_cast<int>(found[n].first - begin);
                s.length = static_cast<int>(found[n].length());
                s.tookPart = true;
            }
            matches.push_back(std::move(match));
            if (found[0].length() == 0)
                break; // an empty match would be found again at the same place
            from = found[0].second;
        }
    } catch (const std::exception &) {
        // The engine gave up (too complex, or out of memory): keep what it found before.
    }
    return matches;
}

Text SubmatchText(const Match &match, const Text &subject, int n)
{
    if (n < 0 || static_cast<size_t>(n) >= match.submatches.size())
        return {};
    const Submatch &s = match.submatches[static_cast<size_t>(n)];
    if (!s.tookPart || s.length <= 0 || s.start < 0
        || static_cast<size_t>(s.start) >= subject.size())
        return {};
    return subject.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length));
}

} // namespace tallyra
