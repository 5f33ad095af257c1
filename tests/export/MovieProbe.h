#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

// What a test reads back from a movie file with libavformat and libavcodec.
struct MovieProbe
{
    QString error; // empty when the movie could be read
    QString codecName;
    QString codecTag;
    int width = 0;
    int height = 0;
    int frameRateNum = 0;
    int frameRateDen = 0;
    QString pixelFormat;
    QString colorPrimaries;
    QString colorTransfer;
    QString colorSpace;
    QString colorRange;
    QList<double> frameSeconds; // of every decoded frame, in order
    bool indexAtFront = false;

    // Decodes every frame; keeps the pixels of the frames in `keepFrames`.
    static MovieProbe read(const QString &path, const QList<int> &keepFrames = {});

    // The colour of pixel (x, y), counting y from the top, of a kept frame.
    QRgb pixel(int frame, int x, int y) const;

private:
    struct Picture
    {
        int index = 0;
        int width = 0;
        int height = 0;
        QByteArray y, u, v;
    };
    QList<Picture> m_pictures;
};

// Whether two colours differ by at most `tolerance` in every channel.
bool closeColors(QRgb actual, QRgb expected, int tolerance = 12);
