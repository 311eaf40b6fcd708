#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tallyra {

// Success, or failure with its cause in words (UTF-8) that a message can quote.
class [[nodiscard]] Result
{
public:
    Result() = default;
    static Result Failure(std::string why)
    {
        Result result;
        result.m_failed = true;
        result.m_why = std::move(why);
        return result;
    }

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    // Empty on success.
    const std::string &Why() const { return m_why; }

private:
    bool m_failed = false;
    std::string m_why;
};

// A value, or the failure that kept it from being made, as Result carries it:
//     Expected<int> count = db.Count();
//     if (!count)
//         return Result::Failure("cannot count: " + count.Why());
//     use(*count);
template <typename T> class [[nodiscard]] Expected
{
public:
    Expected(T value)
        : m_state(std::move(value))
    { }
    // From a failed Result only.
    Expected(Result failure)
        : m_state(std::move(failure))
    {
        assert(!std::get<Result>(m_state).Ok());
    }
    static Expected Failure(std::string why) { return Expected(Result::Failure(std::move(why))); }

    bool Ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return Ok(); }
    // Empty on success.
    const std::string &Why() const
    {
        static const std::string none;
        return Ok() ? none : std::get<Result>(m_state).Why();
    }
    // The failure as a Result, for passing it on; success when there is a value.
    Result Status() const { return Ok() ? Result() : std::get<Result>(m_state); }

    // Only with a value.
    T &operator*() & { return std::get<T>(m_state); }
    const T &operator*() const & { return std::get<T>(m_state); }
    T &&operator*() && { return std::get<T>(std::move(m_state)); }
    T *operator->() { return &std::get<T>(m_state); }
    const T *operator->() const { return &std::get<T>(m_state); }

private:
    std::variant<T, Result> m_state;
};

} // namespace tallyra
