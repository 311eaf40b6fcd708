#pragma once

#include <string>
#include <utility>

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

} // namespace tallyra
