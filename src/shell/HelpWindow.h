#pragma once

// The help window: the online documentation page shown read-only inside the application,
// with page zoom on Ctrl keys and a built-in page that says help is unavailable when the
// page cannot be loaded. Links open in the user's browser, never inside the window.

#include "platform/Clock.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The documentation page and how long it may take to arrive.
inline constexpr char kHelpPageAddress[] = "https://www.kelvarin.com/documentation/wavestow/";
inline constexpr int kHelpPageTimeoutMs = 15000;

// ---- Page zoom ----------------------------------------------------------------------------

inline constexpr double kHelpZoomStep = 0.1;
inline constexpr double kHelpZoomMin = 0.5;
inline constexpr double kHelpZoomMax = 3.0;

enum class HelpZoomKey { zoomIn, zoomOut, reset };
// Ctrl with "+" or "=" zooms in, with "-" out, with "0" back to 1.0; any other key, or one
// of those without Ctrl, is no zoom key. Other modifiers are not looked at.
std::optional<HelpZoomKey> helpZoomKeyFor(int key, Qt::KeyboardModifiers modifiers);
// The zoom after one key: a step added and then clamped to the limits (not rounded, so the
// limits are reached exactly).
double helpZoomAfter(double zoomLevel, HelpZoomKey key);

// ---- Fallback page and links ---------------------------------------------------------------

// The text with "&", "<", ">" and the double quote as HTML character references.
QString escapeHtml(const QString& text);
// The built-in page: help is unavailable from host, with the error's description.
QString helpFallbackPage(const QString& errorDescription, const QString& host);
// Links handed to the user's browser: absolute http and https addresses only.
bool isBrowserLink(const QUrl& url);

// What the window uses of the outside world; tests hand in a fake network, a manual clock
// and a browser that records what it is given.
struct HelpWindowServices {
    QPointer<QNetworkAccessManager> network;        // the window's own when absent
    Clock* clock = nullptr;                         // the system clock when absent
    std::function<void(const QUrl&)> openInBrowser; // the desktop's browser when unset
    int timeoutMs = kHelpPageTimeoutMs;
};

// A text browser that follows no link and loads nothing by itself (no local files, no
// network): images and style sheets the page names stay out.
class HelpPageView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpPageView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class WavestowHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit WavestowHelpWindow(HelpWindowServices services = {}, QWidget* parent = nullptr);
    ~WavestowHelpWindow() override;

    QTextBrowser* helpWebView() const { return helpWebView_; }
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double zoomLevel);

    // Fetches the page at url and shows it; shows the fallback page when the fetch fails or
    // takes longer than the time-out. An address that is not a valid URL loads nothing.
    void load(const QUrl& url);
    // Replaces the content with the built-in page for the error's description.
    void loadFallbackPage(const QString& errorDescription);
    bool isShowingFallbackPage() const { return showingFallback_; }
    // The page's address while one is shown (links are resolved against it).
    const QUrl& pageUrl() const { return pageUrl_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleZoomKey(const QKeyEvent& key);
    void pageArrived(QNetworkReply* reply);
    void showPage(const QString& html, bool isHtml);
    void applyZoom();
    void linkClicked(const QUrl& link);

    HelpWindowServices services_;
    HelpPageView* helpWebView_ = nullptr;
    double zoomLevel_ = 1.0;
    QUrl pageUrl_;
    QString pageText_;
    bool pageIsHtml_ = true;
    bool showingFallback_ = false;
    QFont baseFont_;
    QPointer<QNetworkReply> reply_;
    ClockTimerHandle timeout_;
};
