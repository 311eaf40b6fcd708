#pragma once

#include <iconv.h>
#include <stdexcept>
#include <string>

namespace tallyra::test {

// The GBK bytes of a UTF-8 literal, so that tests can be written in readable Chinese.
inline std::string Gbk(const std::string &utf8)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no GBK converter");
    std::string in = utf8;
    std::string out(in.size() * 2 + 1, '\0');
    char *inPtr = in.data();
    size_t inLeft = in.size();
    char *outPtr = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        throw std::runtime_error("not convertible to GBK: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace tallyra::test
