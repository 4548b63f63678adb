// A fresh directory under the test's temporary folder, removed with everything
// in it when the object goes. Files are made relative to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDirectory {
public:
    TempDirectory() {
        std::string templ = testing::TempDir() + "rqtest-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << templ;
        }
        path_ = templ;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // The directory, without a trailing "/".
    const std::string& Path() const { return path_; }

    // The absolute path of `relative`.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes `content` to `relative`, creating the directories on the way.
    std::string MakeFile(const std::string& relative, const std::string& content = "x") const {
        std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

    std::string MakeDirectory(const std::string& relative) const {
        std::string full = *this / relative;
        std::filesystem::create_directories(full);
        return full;
    }

    // The whole content of `relative`.
    std::string Content(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};
