// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/Prefs.h"
#include "app/sheets/SheetFiles.h"
#include "app/sheets/SheetStore.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tamsu::app::testing {

namespace fs = std::filesystem;

// Fixed identifiers, so fixtures and expected bytes can be written out.
inline const QString idA = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
inline const QString idB = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
inline const QString idC = QStringLiteral("9B2D3C4E-1111-4A2B-8C3D-0123456789AB");
inline const QString idD = QStringLiteral("E5F6A7B8-2222-4C3D-9E4F-FEDCBA987654");

// A moment long past, for file times set by hand (seconds since 1970).
constexpr double longAgo = 1'700'000'000;

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// Records the file work of the store (writes and removals by file name) and fails writes on
// demand, over the real file system.
class RecordingFiles : public SheetFiles {
public:
    std::vector<std::string> log;
    std::vector<std::string> downloads;
    std::vector<std::string> reads;
    int listings = 0;
    bool failWrites = false;

    bool write(const fs::path& file, std::string_view bytes) override
    {
        log.push_back("write " + file.filename().string());
        return !failWrites && SheetFiles::write(file, bytes);
    }

    std::optional<std::string> read(const fs::path& file) override
    {
        reads.push_back(file.filename().string());
        return SheetFiles::read(file);
    }

    bool remove(const fs::path& file) override
    {
        log.push_back("remove " + file.filename().string());
        return SheetFiles::remove(file);
    }

    std::optional<std::vector<Entry>> list(const fs::path& folder) override
    {
        ++listings;
        return SheetFiles::list(folder);
    }

    void requestDownload(const fs::path& placeholder) override
    {
        downloads.push_back(placeholder.filename().string());
    }

    // The log with sheet file names replaced by their letters (A to D) and any other sheet by
    // "new"; "index.json" stays as it is.
    std::vector<std::string> named() const
    {
        const std::map<std::string, std::string> letters = {
            {str(idA) + ".txt", "A"},
            {str(idB) + ".txt", "B"},
            {str(idC) + ".txt", "C"},
            {str(idD) + ".txt", "D"}
        };
        std::vector<std::string> out;
        for (const std::string& entry : log) {
            const size_t space = entry.find(' ');
            const std::string verb = entry.substr(0, space);
            const std::string name = entry.substr(space + 1);
            const auto letter = letters.find(name);
            out.push_back(verb + " " +
                          (letter != letters.end() ? letter->second
                           : name == "index.json"  ? name
                                                   : std::string("new")));
        }
        return out;
    }
};

inline void putFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::optional<std::string> fileBytes(const fs::path& file)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void setModified(const fs::path& file, double seconds)
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline double modifiedOf(const fs::path& file)
{
    return SheetFiles::system()->modified(file).value_or(-1);
}

inline std::string indexJson(const std::vector<QString>& order, const QString& current)
{
    std::string json = "{\"order\":[";
    for (size_t i = 0; i < order.size(); ++i)
        json += (i ? ",\"" : "\"") + str(order[i]) + "\"";
    return json + "],\"current\":\"" + str(current) + "\"}";
}

// A fresh home, data and config folder per test, the cloud folder inside the home (not created),
// no clock pinned.
class SheetFolders : public ::testing::Test {
public:
    QTemporaryDir temp;
    fs::path home, support, local, cloudRoot, cloud;

    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        const fs::path base = temp.path().toStdString();
        home = base / "home";
        support = base / "data" / "Tamsu";
        local = support / "Sheets";
        cloudRoot = home / "Library" / "Mobile Documents" / "com~apple~CloudDocs";
        cloud = cloudRoot / "Tamsu" / "Sheets";
        fs::create_directories(home);
        qputenv("HOME", QByteArray::fromStdString(home.string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((base / "config").string()));
        Prefs::resetShared();
        SheetStore::setICloudRoot(cloudRoot);
    }

    void TearDown() override
    {
        platform::pinNow(std::nullopt);
        Prefs::resetShared();
        SheetStore::setICloudRoot(std::nullopt);
    }

    // Sheets stored in `folder` with an index, each file dated `longAgo`.
    void putSheets(const fs::path& folder,
                   const std::vector<std::pair<QString, std::string>>& sheets,
                   const QString& current)
    {
        std::vector<QString> order;
        for (const auto& [id, text] : sheets) {
            putFile(folder / (str(id) + ".txt"), text);
            setModified(folder / (str(id) + ".txt"), longAgo);
            order.push_back(id);
        }
        putFile(folder / "index.json", indexJson(order, current));
    }

    void turnCloudOn()
    {
        fs::create_directories(cloudRoot);
        Prefs::shared().set("icloud", true);
    }

    // For a test that runs once per folder: leaves neither folder nor the cloud setting of the
    // run before, turns the cloud on where asked, and returns the folder the sheets then live in.
    fs::path freshFolder(bool cloudFolder)
    {
        fs::remove_all(local);
        fs::remove_all(cloudRoot);
        Prefs::shared().remove("icloud");
        if (cloudFolder)
            turnCloudOn();
        return cloudFolder ? cloud : local;
    }

    static std::vector<std::string> idsOf(const SheetStore& store)
    {
        std::vector<std::string> ids;
        for (const SheetStore::Sheet& sheet : store.sheets())
            ids.push_back(str(sheet.id));
        return ids;
    }

    static std::vector<std::string> textsOf(const SheetStore& store)
    {
        std::vector<std::string> texts;
        for (const SheetStore::Sheet& sheet : store.sheets())
            texts.push_back(str(sheet.text));
        return texts;
    }
};

} // namespace tamsu::app::testing
