#pragma once

#include "services/core/threads.h"
#include "ui/design/design.h"
#include "ui/layer/lifetime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// The window and component layer. Windows are loaded from their designs and then
// driven only through named properties and the handlers their designs name.
// Everything here belongs to the UI thread, except that property writes and
// runOnUiThread() may come from a worker thread: they are queued and applied on
// the UI thread in the order they were made, and the worker never waits for them.
namespace fc::ui {

enum class Prop {
    Left,
    Top,
    Width,
    Height,
    Caption,       // label; a screen reader following it is told of the change
    QuietCaption,  // label: the caption written without telling a screen reader
    Announcement,  // label: tells a screen reader following it this text; nothing shown
    FontSize,      // label, points
    TextColor,     // label
    BackColor,     // label, or the window's background
    HAlign,        // label
    VAlign,        // label
    Period,        // timer, ms
    Content,       // edit box
    Text,          // combo box: the selected entry
    CurrentColor,  // colour picker
};

class Layer {
public:
    // The layer, made on first use.
    static Layer& instance();
    // Closes the layer's windows, so their widgets go while the application still
    // exists, and forgets it; the next instance() makes a new one. The program
    // ends it before its QApplication goes, the application's end otherwise.
    static void end();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Once at start, before any load. Safe to call again.
    void prepare();

    void setDesign(const QString& window, WindowDesign design);
    const WindowDesign* design(const QString& window) const;

    // Creates the window from its design (or only activates it when it is already
    // open), raises its created event, shows it; a modal load runs a nested event
    // loop until the window has been destroyed.
    bool load(const QString& window, bool modal);

    // Deferred: the window goes once control is back in the event loop, before any
    // later timer tick of it is handled.
    void destroy(const QString& window);

    // Open and not waiting to be destroyed.
    bool isOpen(const QString& window) const;
    // Open, including waiting to be destroyed.
    bool exists(const QString& window) const;

    std::int64_t readNumber(const Ref& ref, Prop prop);
    void writeNumber(const Ref& ref, Prop prop, std::int64_t value);
    QString readText(const Ref& ref, Prop prop);
    void writeText(const Ref& ref, Prop prop, const QString& value);

    // Windows that follow `window`: what is written to a component's content and
    // colours (captions, text and background colours, alignment) is written to the
    // same component of each follower that has it, a caption quietly so that a
    // screen reader hears it once. Places, sizes, font sizes and timer periods
    // are each window's own. An empty list ends it.
    void setFollowers(const QString& window, std::vector<QString> followers);

    // Runs `fn` on the UI thread: at once when called there, otherwise queued behind
    // the calling thread's earlier writes, as one step no tick can fall into.
    void runOnUiThread(std::function<void()> fn);

    // Ends the worker (services::endThread) and settles the writes it queued here
    // that are still pending: applied before this returns when the worker had
    // finished its run on its own, so that whatever the caller writes next comes
    // last; dropped when it was stopped.
    void endThread(services::ThreadHandle handle);

    // Runs the main event loop until the last window is gone.
    int exec();
    bool mainLoopEntered() const { return mainLoopEntered_; }

    // The widget of an open window or component, for what no property reaches: the
    // display parents to its window what it holds while open, and tests look inside.
    // nullptr when not open.
    QWidget* widget(const Ref& ref) const;

    // Closes the windows one after the other, as a user pressing ESC in each would:
    // popups and dialogs over them are dismissed first, then the window on top is
    // destroyed (its handlers run), the next once that one is gone and its modal
    // load has returned. The last one ends the main loop as usual. For the
    // program's end on request (a signal); nothing happens with no window open.
    void closeInTurn();

    // Closes every window at once and forgets designs and queued writes: at
    // shutdown, while Qt can still take the widgets down, and between tests.
    void closeAll();

private:
    Layer();
    ~Layer();
    friend struct std::default_delete<Layer>;
    struct Impl;
    std::unique_ptr<Impl> d_;
    bool mainLoopEntered_ = false;
    bool closingInTurn_ = false;
    int modalLoads_ = 0;  // modal loads in their nested loop, or returning from it
    void closeNextInTurn();
};

}  // namespace fc::ui
