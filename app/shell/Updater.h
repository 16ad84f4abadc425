// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace tamsu::app {

// The check for a newer version: one HTTPS request to a version feed, a JSON object
// {"version": "1.2.0", "url": "https://…/download"}. It only tells the user and offers to open
// the download page in the browser; it never downloads or runs anything itself.
class Updater : public QObject {
    Q_OBJECT

public:
    struct Release {
        QString version;
        QUrl page;
    };

    explicit Updater(QObject* parent = nullptr);
    ~Updater() override;

    // The feed: the setting "updateFeedURL" when present, else the built-in address.
    static QUrl feed();
    // HTTPS only; plain http is accepted for a loopback host (tests).
    static bool acceptable(const QUrl& url);
    // The only pages a release may send the user to: https addresses with a host.
    static bool isDownloadPage(const QUrl& url);
    // The release a feed reply names; nothing when it is not of that form, its version is not
    // digits in dot-separated groups, or its page is not a download page.
    static std::optional<Release> parse(const QByteArray& body);
    // Whether version `a` is later than `b`, comparing dot-separated numbers.
    static bool isNewer(const QString& a, const QString& b);

    // Fetches the feed and tells the user on `window`. `done` (tests) receives the release
    // found, or nothing on failure; it replaces the alert.
    void check(QWidget* window, std::function<void(std::optional<Release>)> done = {});

private:
    QNetworkAccessManager* network = nullptr;
};

} // namespace tamsu::app
