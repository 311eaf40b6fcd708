/*
 * Gives tests a scratch directory, whole-file byte reads and writes, and a scoped change of the
 * current directory. TempDir makes a unique directory with mkdtemp and removes it recursively when
 * destroyed, and ScopedCurrentDir changes back to the directory it found.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tallyra::test {

// A fresh directory under the system's temporary directory, removed again at the end.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tallyra-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs the string's writable buffer.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // Owner rights are added back to the directory itself first, so a test that made it
        // read-only still has it removed; errors are ignored.
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    std::string File(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFileBytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    // Gives an empty string when the file cannot be opened.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs with the current directory changed, restoring it afterwards.
class ScopedCurrentDir
{
public:
    explicit ScopedCurrentDir(const std::filesystem::path &dir)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCurrentDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }

private:
    std::filesystem::path m_old;
};

} // namespace tallyra::test
