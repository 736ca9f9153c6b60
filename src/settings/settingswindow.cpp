/*
 * Builds the settings window's design and gives it to the layer. It also moves values between the
 * open window and plain structs. ReadEntries reads every control through the layer. ApplyEntries
 * writes command-line values into the controls. The start button's handler opens the display
 * window modally and returns only after it closes.
 */
#include "settings/settingswindow.h"

#include "settings/settings_design.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/editbox.h"

namespace fc::settings {
namespace {

using ui::Align;
using ui::ComponentDesign;

// Labels are never tab stops. They paint on the default colour, and their text is black unless a
// colour is given.
ComponentDesign label(const ui::Ref& ref, QRect place, const char16_t* caption, Align h,
                      ui::Color text = 0x000000) {
    ui::LabelSettings s;
    s.caption = QString::fromUtf16(caption);
    s.hAlign = h;
    s.vAlign = Align::Center;
    s.textColor = text;
    s.backColor = ui::kDefaultColor;
    return {.name = ref.component, .place = place, .settings = s, .tabStop = false};
}

// `spoken` is what a screen reader calls the control: the label before it says what
// it is for, but the label paints only a word such as "分" next to the box.
ComponentDesign edit(const ui::Ref& ref, QRect place, Align align, bool integer, int maxBytes,
                     const char16_t* spoken, const char16_t* content = u"") {
    ui::EditBoxSettings s;
    s.content = QString::fromUtf16(content);
    s.align = align;
    s.integerOnly = integer;
    s.maxBytes = maxBytes;
    return {.name = ref.component,
            .place = place,
            .settings = s,
            .accessibleName = QString::fromUtf16(spoken)};
}

ComponentDesign picker(const ui::Ref& ref, QRect place, ui::Color color, const char16_t* spoken) {
    ui::ColorPickerSettings s;
    s.color = color;
    s.allowTransparent = false;
    return {.name = ref.component,
            .place = place,
            .settings = s,
            .accessibleName = QString::fromUtf16(spoken)};
}

// Takes the settings by value and moves them into the design.
ComponentDesign combo(const ui::Ref& ref, QRect place, ui::ComboBoxSettings s,
                      const char16_t* spoken) {
    return {.name = ref.component,
            .place = place,
            .settings = std::move(s),
            .accessibleName = QString::fromUtf16(spoken)};
}

}  // namespace

ui::WindowDesign SettingsWindowDesign() {
    ui::WindowDesign w;
    w.title = QStringLiteral("VelmorTarquane程序-Ostrevin");
    w.border = ui::Border::Fixed;
    w.systemMenu = true;
    w.minimizeButton = true;
    w.maximizeButton = false;
    // Together with the fixed border and the absent maximise button, the window keeps this outer
    // size.
    w.outerSize = QSize(387, 383);
    w.background = ui::kDefaultColor;
    w.escCloses = true;
    w.enterMovesFocus = false;

    ui::ComboBoxSettings modes;
    // Index 0 opens the window in still mode. ApplyEntries selects a mode by writing one of these
    // same texts, so both must stay in this list.
    modes.entries = {state::kStillTitleMode, state::kScrollingTitleMode};
    modes.selected = 0;
    ui::ButtonSettings ok;
    ok.caption = QStringLiteral("确定");
    ok.isDefault = false;

    // Stored order: Tab runs from the last focusable control to the first, so the
    // controls are stored in the reverse of their Tab order.
    w.components = {
        combo(kTitleMode, QRect(200, 244, 152, 20), modes, u"活动标题方式"),
        edit(kTitleSize, QRect(128, 240, 56, 32), Align::Center, true, 0, u"活动文字大小", u"73"),
        edit(kTitle, QRect(128, 200, 224, 32), Align::Near, false, 0, u"活动名称"),
        picker(kBackColor, QRect(132, 157, 136, 24), 0x00000000, u"背景颜色"),
        picker(kTextColor, QRect(132, 125, 136, 24), 0x000000FF, u"文字颜色"),
        edit(kFlashSeconds, QRect(128, 80, 40, 32), Align::Center, true, 2,
             u"倒数（秒开始闪动提示）"),
        edit(kStartSeconds, QRect(200, 40, 40, 32), Align::Center, true, 2, u"起始倒计时（秒）"),
        edit(kStartMinutes, QRect(128, 40, 40, 32), Align::Center, true, 0, u"起始倒计时（分）"),
        {.name = kStartButton.component,
         .place = QRect(272, 286, 80, 40),
         .settings = ok,
         .handler = &OnStartClicked},
        label(kStartTimeLabel, QRect(52, 40, 72, 32), u"起始倒计时：", Align::Far),
        label(kMinutesLabel, QRect(176, 40, 24, 32), u"分", Align::Near),
        label(kSecondsLabel, QRect(248, 40, 24, 32), u"秒", Align::Near),
        label(kFlashLabel, QRect(88, 80, 40, 32), u"倒数：", Align::Far),
        label(kFlashUnitLabel, QRect(176, 80, 112, 32), u"秒开始闪动提示", Align::Near),
        label(kTextColorLabel, QRect(64, 120, 64, 32), u"文字颜色：", Align::Far),
        label(kBackColorLabel, QRect(64, 152, 64, 32), u"背景颜色：", Align::Far),
        label(kTitleLabel, QRect(64, 200, 64, 32), u"活动名称：", Align::Far),
        label(kTitleSizeLabel, QRect(32, 240, 96, 32), u"活动文字大小：", Align::Far),
        label(kKeysLabel, QRect(80, 296, 152, 24), u"F2 开始  F3重置  ESC退出", Align::Near,
              0x00FF0000),
    };
    return w;
}

void RegisterSettingsWindow() {
    // Builds a fresh design on each call and stores it under the settings window's name.
    ui::Layer::instance().setDesign(state::kSettingsWindow, SettingsWindowDesign());
}

// Colours come back as numbers narrowed to ui::Color. The title mode is read through its Text
// property, the shown entry, while the boxes are read through Content.
Entries ReadEntries() {
    ui::Layer& layer = ui::Layer::instance();
    Entries e;
    e.textColor = static_cast<ui::Color>(layer.readNumber(kTextColor, ui::Prop::CurrentColor));
    e.backColor = static_cast<ui::Color>(layer.readNumber(kBackColor, ui::Prop::CurrentColor));
    e.title = layer.readText(kTitle, ui::Prop::Content);
    e.titleSize = layer.readText(kTitleSize, ui::Prop::Content);
    e.titleMode = layer.readText(kTitleMode, ui::Prop::Text);
    e.startMinutes = layer.readText(kStartMinutes, ui::Prop::Content);
    e.startSeconds = layer.readText(kStartSeconds, ui::Prop::Content);
    e.flashSeconds = layer.readText(kFlashSeconds, ui::Prop::Content);
    return e;
}

// Only the values that are present are written. The boxes go through paste. The colours and the
// title mode are written straight to their properties, unchecked. Refused names come back in the
// order minutes, seconds, flash, title, title-size.
QStringList ApplyEntries(const EntryValues& values) {
    ui::Layer& layer = ui::Layer::instance();
    QStringList refused;
    const auto paste = [&](const ui::Ref& ref, const std::optional<QString>& text,
                           const char* name) {
        if (!text) return;
        // A ref whose widget is missing or is not an EditBox is skipped silently and is not
        // reported as refused.
        auto* box = qobject_cast<ui::EditBox*>(layer.widget(ref));
        if (box == nullptr) return;
        // Through the box's own editing, so its length limit applies as to a paste.
        box->selectAll();
        box->insert(*text);
        // Suppose the seconds box holds "05" and is given "123". The insert is refused, the text
        // stays "05", which differs from "123", so "seconds" is added to the list.
        if (box->text() != *text) refused.append(QString::fromLatin1(name));
        // Tidying runs after the comparison, so its own changes are never counted as a refusal.
        box->tidy();
        // Shown from its start, as a box the window opens with is.
        box->setCursorPosition(0);
    };
    paste(kStartMinutes, values.minutes, "minutes");
    paste(kStartSeconds, values.seconds, "seconds");
    paste(kFlashSeconds, values.flash, "flash");
    paste(kTitle, values.title, "title");
    paste(kTitleSize, values.titleSize, "title-size");
    if (values.textColor) layer.writeNumber(kTextColor, ui::Prop::CurrentColor, *values.textColor);
    if (values.background) {
        layer.writeNumber(kBackColor, ui::Prop::CurrentColor, *values.background);
    }
    if (values.scroll) {
        // Selects the entry by its text: scrolling when true, still when false.
        layer.writeText(kTitleMode, ui::Prop::Text,
                        *values.scroll ? state::kScrollingTitleMode : state::kStillTitleMode);
    }
    return refused;
}

// Loading with true is modal, so this call blocks until the display window has closed.
void OnStartClicked() {
    // The result of the load is of no use here: it returns once the display is gone.
    ui::Layer::instance().load(state::kDisplayWindow, true);
}

}  // namespace fc::settings
