/*
 * Builds the form's child widgets from the layout constants and returns pointers to the panel, the
 * count label and the button. Each widget gets a Qt parent, either the form or the panel, so Qt
 * deletes it with that parent. Text size travels by inheritance: MakeFixedControls sets a pixel
 * size on the panel's font, and the labels and button take it because BoardFont leaves the size
 * unset.
 */
#include "fixed_controls.h"

#include "tshape.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

QRect ToQRect(const Rect& bounds)
{
    return QRect(bounds.left, bounds.top, bounds.width, bounds.height);
}

QLabel* MakeLabel(const FixedLabel& fixed, QWidget* panel)
{
    auto* label = new QLabel(QString::fromUtf8(fixed.text), panel);
    label->setObjectName(QString::fromUtf8(fixed.name));
    label->setGeometry(ToQRect(fixed.bounds));
    // A size set on this font would override the one inherited from the panel.
    label->setFont(BoardFont(fixed.bold));
    const Qt::Alignment horizontal = fixed.align == TextAlign::Centre ? Qt::AlignHCenter
        : fixed.align == TextAlign::Right                             ? Qt::AlignRight
                                                                      : Qt::AlignLeft;
    // QLabel centres its text vertically unless told otherwise, which would shift it down in a
    // tall box.
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setWordWrap(false);
    return label;
}

} // namespace

QFont BoardFont(bool bold)
{
    // Only the family and the weight: the size comes from the panel, whose text is
    // laid out in pixels.
    QFont font;
    font.setFamilies({ QString::fromUtf8(kBoardFontFamily) });
    font.setBold(bold);
    return font;
}

QColor ToQColor(Colour colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

void SetCountColour(QLabel* count, Colour colour)
{
    // Starts from the label's own palette so that its other colour roles survive the change.
    QPalette palette = count->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setColor(group, QPalette::WindowText, ToQColor(colour));
    count->setPalette(palette);
}

FixedControls MakeFixedControls(QWidget* form)
{
    form->setGeometry(ToQRect(kFormDesign));
    form->setWindowTitle(QString::fromUtf8(kFormCaption));

    auto* exit = new TShape(form);
    exit->setObjectName(QStringLiteral("Shape4"));
    exit->setGeometry(ToQRect(kShape4));
    exit->setPenWidth(0);

    FixedControls controls;
    auto* panel = new QFrame(form);
    panel->setObjectName(QStringLiteral("pn_main"));
    panel->setGeometry(ToQRect(kPanelDesign));
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    // Qt shows a form's children along with it, except those hidden explicitly like this one.
    panel->hide();
    QFont panelFont = panel->font();
    panelFont.setPixelSize(kBoardFontPixels);
    panel->setFont(panelFont);
    controls.pn_main = panel;

    // Later siblings are stacked on top in Qt, so the backdrops must be made before the labels and
    // the button or they would cover them.
    for (const FixedControl& fixed : kBackdrops) {
        auto* backdrop = new TShape(panel);
        backdrop->setObjectName(QString::fromUtf8(fixed.name));
        backdrop->setGeometry(ToQRect(fixed.bounds));
        backdrop->setPenWidth(kBackdropEdgeWidth);
        backdrop->setPenColor(ToQColor(kBackdropEdge));
        // The menu colour of the usual desktop themes; the toolkit's palette has none.
        backdrop->setBrushColor(Qt::white);
    }
    for (const FixedLabel& fixed : kLabels)
        MakeLabel(fixed, panel);
    controls.lb_sel = MakeLabel(kCountLabel, panel);
    // The starting colour is the one a newly built Board reports.
    SetCountColour(controls.lb_sel, Board().countColour());

    auto* button = new QPushButton(QString::fromUtf8(kConfirmCaption), panel);
    button->setObjectName(QStringLiteral("bt_dalej"));
    button->setGeometry(ToQRect(kConfirmButton));
    button->setEnabled(false);
    button->setFont(BoardFont(false));
    // Reached with the Tab key; a mouse click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
    controls.bt_dalej = button;
    return controls;
}
