/*
 * Builds the main window's view tree for the shell's GUI tests. A 1480x920 root holds the banner,
 * the status bar and the tab containers, and the root's hint hooks are routed to the status line.
 * Help clicks are counted, and each tab selection is logged before showTab switches the
 * containers. The constructor shows the root and waits until it is active or exposed, storing the
 * result so tests can assert it first.
 */
#pragma once

// A root view with the banner, the status bar and the tab containers as the main window has
// them, shown offscreen, for the shell's GUI tests.

#include "shell/BannerView.h"
#include "shell/KeyResponderView.h"
#include "shell/StatusBarView.h"
#include "shell/TabBarView.h"
#include "support/QtPrinters.h"

#include <QTest>
#include <memory>
#include <vector>

struct MainViewFixture {
    std::unique_ptr<KeyResponderView> root;
    Banner banner;
    StatusBarView* statusBar = nullptr;
    TabContainer tabs;
    std::vector<QString> tabCallbacks;
    int helpClicks = 0;

    explicit MainViewFixture(bool active = false) : root(std::make_unique<KeyResponderView>()) {
        root->resize(1480, 920);
        // Every callback captures this, so the fixture has to stay at the address where it was
        // built.
        banner = buildBanner(root.get(), [this] { ++helpClicks; });
        statusBar = buildStatusBar(root.get());
        tabs = buildContentContainer(root.get(), [this](const QString& id) {
            tabCallbacks.push_back(id);
            showTab(tabs, id);
        });
        root->showHint = [this](const QString& hint) { statusBar->statusText()->showHint(hint); };
        root->restoreStatus = [this] { statusBar->statusText()->restoreStatus(); };
        root->show();
        if (active) {
            root->activateWindow();
            activated = QTest::qWaitForWindowActive(root.get());
        } else {
            exposed = QTest::qWaitForWindowExposed(root.get());
        }
    }

    StatusLine* statusLine() const { return statusBar->statusText(); }

    bool activated = false;
    bool exposed = false;
};
