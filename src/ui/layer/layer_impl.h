#pragma once

#include "ui/crossthread.h"
#include "ui/design/design.h"
#include "ui/layer/layer.h"
#include "ui/widgets/topwindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QEventLoop;

// What the layer keeps of its open windows, shared by its parts: windows and
// their placement (layer.cpp), properties (layer_properties.cpp), the component
// kinds (kinds.cpp) and the fatal error (lifetime.cpp). Nothing outside the layer
// includes this.
namespace fc::ui {

inline bool onUiThread() {
    return QCoreApplication::instance() == nullptr ||
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

struct OpenComponent {
    ComponentDesign design;    // its settings tell its kind (kinds.h)
    QPointer<QWidget> widget;  // owned by the window widget
    std::unique_ptr<QTimer> timer;
    int period = 0;
    QRect place;  // timers keep theirs here
};

struct OpenWindow {
    QString name;
    WindowDesign design;
    std::unique_ptr<TopWindow> widget;
    std::vector<std::unique_ptr<OpenComponent>> components;
    std::map<QString, OpenComponent*> byName;
    Color background = kDefaultColor;
    bool pending = false;
    // In the full-screen state: the window covers the primary screen, and its place
    // reads back as written whatever the platform reports.
    bool fullScreen = false;
    QRect written;
    QEventLoop* loop = nullptr;  // the modal load's nested loop, on its stack
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    // Windows a modal load disabled: their enabled state and the control that had
    // the focus, which disabling takes away.
    struct Disabled {
        QPointer<QWidget> window;
        bool wasEnabled;
        QPointer<QWidget> focus;
    };
    std::vector<Disabled> disabledByMe;
};

// Fills a window or component with `c` behind its content.
void applyBackground(QWidget* w, Color c);

struct Layer::Impl {
    std::map<QString, WindowDesign> designs;
    std::map<QString, std::unique_ptr<OpenWindow>> windows;
    CrossThreadQueue queue;
    std::map<QString, std::vector<QString>> followers;

    OpenWindow* find(const QString& name) const {
        auto it = windows.find(name);
        return it == windows.end() ? nullptr : it->second.get();
    }

    OpenComponent* component(OpenWindow& w, const QString& name) const {
        auto it = w.byName.find(name);
        if (it == w.byName.end())
            fatalError(QStringLiteral("窗口 %1 中没有组件 %2").arg(w.name, name));
        return it->second;
    }

    ComponentDesign* designComponent(const QString& window, const QString& name) {
        auto it = designs.find(window);
        if (it == designs.end()) return nullptr;
        for (auto& c : it->second.components) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }

    // The components of `ref`'s followers that are open and have it.
    std::vector<Ref> followersOf(const Ref& ref) const {
        std::vector<Ref> refs;
        auto it = followers.find(ref.window);
        if (it == followers.end()) return refs;
        for (const QString& name : it->second) {
            const OpenWindow* f = find(name);
            if (f == nullptr || f->pending) continue;
            if (!ref.component.isEmpty() && f->byName.count(ref.component) == 0) continue;
            refs.push_back({name, ref.component});
        }
        return refs;
    }

    // The parts of a load, in their order.
    bool bringForward(const QString& name);
    std::unique_ptr<OpenWindow> makeWindow(const QString& name, const WindowDesign& design,
                                           bool modal);
    void createComponents(OpenWindow& w);
    void makeTransient(OpenWindow& w);
    void disableOthers(OpenWindow& w);

    void finishDestroy(const QString& name);

    // The outer frame of a top-level window in the program's screen coordinates.
    static QRect outerRect(const OpenWindow& w);
    static void place(OpenWindow& w, const QRect& r);
};

}  // namespace fc::ui
