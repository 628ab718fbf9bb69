#include "log/AppLog.h"
#include "KorvanMain.h"
#include "QtTranslation.h"
#include "settings/Messages.h"

#include <QApplication>
#include <QProxyStyle>
#include <clocale>

namespace {

// A control's hint appears 50 ms after the mouse rests on it.
class HintTimingStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 50;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt has set the C library's locale from the environment; numbers that
    // the C library formats for files keep a point in every locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromUtf8(msg::kAppTitle));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setStyle(new HintTimingStyle);
    // The program speaks Russian; so should Qt's own dialogs and buttons
    // ("Открыть", "Отмена"), when the system has Qt's translation.
    installQtTranslation(&app);
    AppLogStart();
    int rc = 0;
    {
        ProgramEnvironment env{QApplication::applicationFilePath(), QApplication::arguments().mid(1)};
        TfrmKorvan_Main window(env);
        window.show();
        rc = QApplication::exec();
    }
    AppLogStop();
    return rc;
}
