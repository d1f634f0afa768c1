// The acceptance session's look at its X server, which it has no other tool
// for: `tolm_screen_grab <file.png>` saves a picture of the whole screen (the
// scenario's screenshot after every step); `tolm_screen_grab --pixel X Y`
// prints the colour of one pixel as #rrggbb (for a step that waits for the
// window's look); `tolm_screen_grab --clipboard` prints the text the
// clipboard holds (what a Copy button copied).
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const bool pixel = argc == 4 && std::strcmp(argv[1], "--pixel") == 0;
    if (argc != 2 && !pixel) {
        std::fprintf(stderr, "usage: tolm_screen_grab <file.png> | --pixel X Y | --clipboard\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (!pixel && std::strcmp(argv[1], "--clipboard") == 0) {
        const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    const QPixmap picture = screen->grabWindow(0);
    if (pixel) {
        const QColor colour = picture.toImage().pixelColor(std::atoi(argv[2]), std::atoi(argv[3]));
        std::printf("%s\n", qPrintable(colour.name()));
        return colour.isValid() ? 0 : 1;
    }
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
