#pragma once

#include "net/fetch_page.h"

namespace tallyra::test {

// Sets what every fetch shares for one test and puts the earlier settings back.
class ScopedFetchSettings
{
public:
    explicit ScopedFetchSettings(const FetchSettings &settings)
        : m_saved(CurrentFetchSettings())
    {
        SetFetchSettings(settings);
    }
    ~ScopedFetchSettings() { SetFetchSettings(m_saved); }
    ScopedFetchSettings(const ScopedFetchSettings &) = delete;
    ScopedFetchSettings &operator=(const ScopedFetchSettings &) = delete;

private:
    FetchSettings m_saved;
};

} // namespace tallyra::test
