// Saves a picture of the whole X screen as PNG: the acceptance scenario's
// screenshot after every step (the session has no other tool for it); or
// tells the colour of one pixel, for a step that waits for the window's look.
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
    // tolm_screen_grab <file.png>, or tolm_screen_grab --pixel X Y: prints
    // the colour of one pixel of the screen as #rrggbb.
    const bool pixel = argc == 4 && std::strcmp(argv[1], "--pixel") == 0;
    if (argc != 2 && !pixel) {
        std::fprintf(stderr, "usage: tolm_screen_grab <file.png> | --pixel X Y\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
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
