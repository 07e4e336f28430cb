// Regenerate the sample pictures and the Windows program's icon (run from the
// repository root):
//   cmake --build build --target make_tangrams && build/tools/make_tangrams/make_tangrams tangram
//   build/tools/make_tangrams/make_tangrams --icon win32/tangram-task.ico
//
// Writes tangram01.png ... tangram30.png: each a 100x100 opaque picture of one
// silhouette built from the seven classic tangram pieces. Pictures 1-10 are the
// easy group, 11-20 medium, 21-30 hard. Output is byte-for-byte reproducible:
// every picture has its own fixed seed and no clock or global state is used.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A convex polygon with positive signed area (shoelace). All seven pieces are
// convex, which lets overlap be decided exactly with separating axes.
using Poly = std::vector<QPointF>;

constexpr double kEps = 1e-6;
constexpr double kSqrt2 = std::numbers::sqrt2;

// The standard dissection of a square of side 2*sqrt2, in units of the small
// triangle's leg. The parallelogram is listed once; its mirror image is made
// when placing it, because a physical piece can be flipped.
std::vector<Poly> tangramPieces()
{
    return {
        {{0, 0}, {2, 0}, {0, 2}},               // large triangle
        {{0, 0}, {2, 0}, {0, 2}},               // large triangle
        {{0, 0}, {kSqrt2, 0}, {0, kSqrt2}},     // medium triangle
        {{0, 0}, {1, 0}, {0, 1}},               // small triangle
        {{0, 0}, {1, 0}, {0, 1}},               // small triangle
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},       // square
        {{0, 0}, {1, 0}, {2, 1}, {1, 1}},       // parallelogram
    };
}

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

Poly mirrored(const Poly &p)
{
    // Reflecting flips the orientation; reversing the order restores it.
    Poly m;
    for (auto it = p.rbegin(); it != p.rend(); ++it)
        m.push_back({-it->x(), it->y()});
    return m;
}

Poly transformed(const Poly &p, double angle, QPointF pivot, QPointF to)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Poly r;
    for (QPointF v : p) {
        const QPointF d = v - pivot;
        r.push_back(to + QPointF(c * d.x() - s * d.y(), s * d.x() + c * d.y()));
    }
    return r;
}

// True when the interiors intersect; touching along edges or at corners is fine.
bool overlaps(const Poly &a, const Poly &b)
{
    for (const Poly *p : {&a, &b}) {
        for (size_t i = 0; i < p->size(); ++i) {
            const QPointF e = (*p)[(i + 1) % p->size()] - (*p)[i];
            const QPointF n(-e.y(), e.x());
            double aMin = 1e9, aMax = -1e9, bMin = 1e9, bMax = -1e9;
            for (QPointF v : a) { aMin = std::min(aMin, dot(v, n)); aMax = std::max(aMax, dot(v, n)); }
            for (QPointF v : b) { bMin = std::min(bMin, dot(v, n)); bMax = std::max(bMax, dot(v, n)); }
            if (aMax <= bMin + kEps || bMax <= aMin + kEps)
                return false;
        }
    }
    return true;
}

// Perimeter of the convex hull of all vertices. The total piece area is fixed,
// so a short hull means a compact, roundish figure rather than a string of
// pieces (hull area alone would favour thin diagonal strings).
double hullPerimeter(const std::vector<Poly> &figure)
{
    std::vector<QPointF> pts;
    for (const Poly &p : figure)
        pts.insert(pts.end(), p.begin(), p.end());
    std::sort(pts.begin(), pts.end(), [](QPointF a, QPointF b) {
        return a.x() < b.x() - kEps || (std::abs(a.x() - b.x()) <= kEps && a.y() < b.y());
    });
    Poly hull(2 * pts.size());
    size_t k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = k;
        for (QPointF p : pts) {
            while (k >= start + 2 && cross(hull[k - 1] - hull[k - 2], p - hull[k - 2]) <= kEps)
                --k;
            hull[k++] = p;
        }
        --k;
        std::reverse(pts.begin(), pts.end());
    }
    hull.resize(k);
    double len = 0;
    for (size_t i = 0; i < k; ++i) {
        const QPointF d = hull[(i + 1) % k] - hull[i];
        len += std::hypot(d.x(), d.y());
    }
    return len;
}

QRectF bounds(const std::vector<Poly> &figure)
{
    QPolygonF all;
    for (const Poly &p : figure)
        for (QPointF v : p)
            all << v;
    return all.boundingRect();
}

std::vector<Poly> rotated(const std::vector<Poly> &figure, double angle)
{
    std::vector<Poly> r;
    for (const Poly &p : figure)
        r.push_back(transformed(p, angle, {}, {}));
    return r;
}

// Of the eight 45-degree turns, the one with the smallest bounding square, so
// the figure fills the picture instead of lying diagonally in it.
std::vector<Poly> uprightest(const std::vector<Poly> &figure)
{
    std::vector<Poly> best = figure;
    double bestSide = 1e9;
    for (int d = 0; d < 8; ++d) {
        std::vector<Poly> r = rotated(figure, d * std::numbers::pi / 4);
        const QRectF b = bounds(r);
        if (std::max(b.width(), b.height()) < bestSide - kEps) {
            bestSide = std::max(b.width(), b.height());
            best = std::move(r);
        }
    }
    return best;
}

// Enclosed holes do not occur in tangram figures; detect them by painting the
// figure large without antialiasing and flooding the background from the border.
bool hasHole(const std::vector<Poly> &figure)
{
    const int n = 240;
    const QRectF b = bounds(figure);
    const double s = (n - 20) / std::max(b.width(), b.height());
    QImage img(n, n, QImage::Format_Grayscale8);
    img.fill(255);
    {
        QPainter p(&img);
        p.translate(10, 10);
        p.scale(s, s);
        p.translate(-b.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const Poly &poly : figure)
            p.drawPolygon(poly.data(), int(poly.size()));
    }
    std::vector<int> stack = {0};
    img.bits()[0] = 128;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % n, y = i / n;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= n || ny >= n)
                continue;
            uchar &px = img.scanLine(ny)[nx];
            if (px == 255) {
                px = 128;
                stack.push_back(ny * n + nx);
            }
        }
    }
    int enclosed = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            enclosed += img.scanLine(y)[x] == 255;
    // A few stray pixels appear along shared diagonal edges; a real hole is larger.
    return enclosed > 30;
}

struct Group {
    int tournament;     // candidates compared per step; more means more compact
    double maxAspect;   // reject figures longer than this relative to their width
    QColor fill;
    bool pieceLines;    // thin white lines between pieces, so they can be told apart
};

// Builds a figure piece by piece. Each new piece is rotated by a multiple of
// 45 degrees (edge directions of all pieces are multiples of 45 degrees, so
// aligning edges guarantees that) and laid with one edge along an edge of an
// already placed piece, sharing that edge's end vertex.
std::vector<Poly> buildFigure(std::mt19937 &rng, const Group &g)
{
    for (;;) {
        std::vector<Poly> pieces = tangramPieces();
        for (size_t i = pieces.size() - 1; i > 0; --i)
            std::swap(pieces[i], pieces[rng() % (i + 1)]);

        std::vector<Poly> figure;
        figure.push_back(transformed(pieces[0], (rng() % 8) * std::numbers::pi / 4, {}, {}));
        bool stuck = false;
        for (size_t k = 1; k < pieces.size() && !stuck; ++k) {
            std::vector<Poly> shapes = {pieces[k]};
            if (pieces[k].size() == 4 && std::abs(pieces[k][2].x() - 2) < kEps)
                shapes.push_back(mirrored(pieces[k]));

            std::vector<Poly> candidates;
            for (const Poly &host : figure)
                for (size_t i = 0; i < host.size(); ++i) {
                    const QPointF p0 = host[i], p1 = host[(i + 1) % host.size()];
                    for (const Poly &s : shapes)
                        for (size_t j = 0; j < s.size(); ++j) {
                            const QPointF q0 = s[j], q1 = s[(j + 1) % s.size()];
                            // Turn the new edge to run opposite to the host edge,
                            // so the piece lands on the far side of it.
                            const QPointF pd = p0 - p1, qd = q1 - q0;
                            const double angle = std::atan2(pd.y(), pd.x()) - std::atan2(qd.y(), qd.x());
                            for (Poly c : {transformed(s, angle, q0, p1), transformed(s, angle, q1, p0)}) {
                                if (std::none_of(figure.begin(), figure.end(),
                                                 [&](const Poly &f) { return overlaps(f, c); }))
                                    candidates.push_back(std::move(c));
                            }
                        }
                }
            if (candidates.empty()) {
                stuck = true;
                break;
            }
            // Tournament selection: the best of a few random candidates by
            // compactness. Small tournaments give more irregular figures.
            double best = 1e18;
            Poly chosen;
            for (int t = 0; t < g.tournament; ++t) {
                const Poly &c = candidates[rng() % candidates.size()];
                figure.push_back(c);
                const double score = hullPerimeter(figure);
                figure.pop_back();
                if (score < best) {
                    best = score;
                    chosen = c;
                }
            }
            figure.push_back(chosen);
        }
        if (stuck)
            continue;
        // Elongation measured across all four edge directions, so diagonal
        // strings are caught as well as horizontal ones.
        double lo = 1e9, hi = 0;
        for (int d = 0; d < 4; ++d) {
            const QRectF b = bounds(rotated(figure, d * std::numbers::pi / 4));
            lo = std::min(lo, b.width());
            hi = std::max(hi, b.width());
        }
        if (hi / lo <= g.maxAspect && !hasHole(figure))
            return uprightest(figure);
    }
}

// Segments where two pieces meet: the same line traversed in opposite directions.
std::vector<QLineF> sharedEdges(const std::vector<Poly> &figure)
{
    std::vector<QLineF> lines;
    for (size_t a = 0; a < figure.size(); ++a)
        for (size_t b = a + 1; b < figure.size(); ++b)
            for (size_t i = 0; i < figure[a].size(); ++i)
                for (size_t j = 0; j < figure[b].size(); ++j) {
                    const QPointF a0 = figure[a][i], a1 = figure[a][(i + 1) % figure[a].size()];
                    const QPointF b0 = figure[b][j], b1 = figure[b][(j + 1) % figure[b].size()];
                    const QPointF d = a1 - a0;
                    const double len = std::hypot(d.x(), d.y());
                    const QPointF u = d / len;
                    if (std::abs(cross(u, b1 - b0)) > kEps || dot(u, b1 - b0) >= 0
                        || std::abs(cross(u, b0 - a0)) > kEps)
                        continue;
                    const double lo = std::max(0.0, dot(u, b1 - a0));
                    const double hi = std::min(len, dot(u, b0 - a0));
                    if (hi - lo > kEps)
                        lines.push_back({a0 + u * lo, a0 + u * hi});
                }
    return lines;
}

// A stimulus: opaque, 100 pixels square. The icon asks for other sizes on a
// transparent ground.
QImage render(const std::vector<Poly> &figure, const Group &g, int size = 100, bool transparent = false)
{
    const double margin = size * 0.06;
    const QRectF b = bounds(figure);
    const double scale = (size - 2 * margin) / std::max(b.width(), b.height());

    QImage img(size, size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    p.scale(scale, scale);
    p.translate(-b.center());

    // One path for all pieces, so antialiasing leaves no faint seams between them.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const Poly &poly : figure) {
        QPolygonF closed(QList<QPointF>(poly.begin(), poly.end()));
        closed << poly.front();
        path.addPolygon(closed);
    }
    p.fillPath(path, g.fill);

    if (g.pieceLines) {
        QPen pen(Qt::white, 1.0);
        pen.setCosmetic(true);
        p.setPen(pen);
        for (const QLineF &l : sharedEdges(figure))
            p.drawLine(l);
    }
    p.end();
    return transparent ? img : img.convertToFormat(QImage::Format_RGB888);
}

// An icon file holding the figure at the sizes Windows shows, each as a PNG.
bool writeIcon(const std::vector<Poly> &figure, const Group &g, const QString &file)
{
    const int sizes[] = {16, 24, 32, 48, 256};
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!render(figure, g, size, true).save(&buffer, "PNG"))
            return false;
        images << png;
    }
    QByteArray ico;
    const auto word = [&](unsigned value) { ico.append(char(value & 0xFF)).append(char(value >> 8 & 0xFF)); };
    const auto dword = [&](unsigned value) { word(value & 0xFFFF); word(value >> 16); };
    word(0);
    word(1);  // an icon, not a cursor
    word(unsigned(images.size()));
    unsigned offset = 6 + 16 * unsigned(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size == 256 ? 0 : size)).append(char(size == 256 ? 0 : size));  // 0 means 256
        ico.append(char(0)).append(char(0));  // no palette
        word(1);
        word(32);
        dword(unsigned(images[i].size()));
        dword(offset);
        offset += unsigned(images[i].size());
    }
    for (const QByteArray &png : images)
        ico.append(png);
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size() && out.flush();
}

void usage(std::FILE *to, const char *program)
{
    std::fprintf(to,
                 "usage: %s OUTDIR       writes the thirty sample pictures, tangram01.png ... tangram30.png\n"
                 "       %s --icon FILE  writes the Windows program's icon\n",
                 program, program);
}

// The easy groups' style and figure 1: the icon is the first sample's figure.
const Group kEasy = {24, 1.6, QColor(110, 110, 110), true};

} // namespace

int main(int argc, char **argv)
{
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (argc == 2 && (first == "--help" || first == "-h")) {
        usage(stdout, argv[0]);
        return 0;
    }
    if (argc == 3 && first == "--icon") {
        std::mt19937 rng(7919u * 1u + 17u);
        if (!writeIcon(buildFigure(rng, kEasy), kEasy, QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    // Anything that looks like an option is one this tool does not know, never a folder name.
    if (argc != 2 || first.startsWith('-')) {
        usage(stderr, argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // Harder groups: darker fills make the outlines less salient, and less
    // compact, irregular figures are harder to name and to tell apart.
    const std::array<Group, 3> groups = {{
        kEasy,
        {6, 1.9, QColor(60, 60, 60), false},
        {2, 2.2, QColor(15, 15, 15), false},
    }};

    for (int n = 1; n <= 30; ++n) {
        const Group &g = groups[(n - 1) / 10];
        std::mt19937 rng(7919u * unsigned(n) + 17u);
        const QImage img = render(buildFigure(rng, g), g);
        const QString file = QDir(outDir).filePath(QString::asprintf("tangram%02d.png", n));
        if (!img.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
