#include "board_picture_qt.h"

#include "Unit1.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QPixmap>

#include <memory>

Outcome<std::string> DrawBoardPicture(Stimuli stimuli)
{
    auto handed = std::make_shared<Stimuli>(std::move(stimuli));
    // No prefix and no record: the prefix and the folder have been judged already, and a
    // problem with either would open the form's message box.
    TForm1 form({ "tangram-check" }, nullptr, [handed] { return std::move(*handed); }, false);
    QString failure;
    form.setErrorBox([&failure](const QString& message) { failure = message; });
    form.setHalt([] {});
    QFrame* panel = form.findChild<QFrame*>(QStringLiteral("pn_main"));
    if (!panel)
        return Failed<std::string>("the form has no panel");

    // Drawing the window once starts the board's preparation, as its first paint does
    // on the screen; the build then follows from the form's own timer.
    QImage first(form.size(), QImage::Format_RGB32);
    form.render(&first);
    while (failure.isEmpty() && !panel->isVisibleTo(&form))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!failure.isEmpty())
        return Failed<std::string>("the board is not shown: " + failure.toLocal8Bit().toStdString());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)
        || !panel->grab().toImage().convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"))
        return Failed<std::string>("the picture could not be encoded");
    return Worked(bytes.toStdString());
}
