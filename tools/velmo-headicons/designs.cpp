/*
 * Paints twelve portraits, each by its own function that lays filled shapes on a Canvas from back
 * to front. A later shape covers what lies under it, so the order of the calls is part of each
 * drawing: shoulders come first, and facial features follow the head. Positions and sizes are
 * fractions of the canvas side with y pointing down, and paired features come from a loop over -1
 * and +1 that mirrors them about x = 0.5. The table at the end ties each name to its function, and
 * the caller hands every function a canvas to paint on.
 */
#include "designs.h"

#include <cmath>

namespace velmo::icons {
namespace {

// Alpha is left out here and in the designs, so it takes its default of 255 and the shapes are
// opaque inside their soft edges.
constexpr Color kBlack{30, 28, 34};
constexpr Color kWhite{250, 250, 246};
constexpr Color kPink{242, 150, 170};

// Round eyes with a highlight, `apart` from the middle at height y.
void eyes(Canvas& c, float y, float apart, float r, Color iris = kBlack) {
    for (float side : {-1.0f, 1.0f}) {
        c.circle({0.5f + side * apart, y}, r, iris);
        // The highlight moves right and up in both eyes and is not mirrored, so they seem lit from
        // one side. It reaches about 0.85 r from the eye's centre, so it stays inside the iris.
        c.circle({0.5f + side * apart + r * 0.35f, y - r * 0.35f}, r * 0.35f, kWhite);
    }
}

// Shoulders: the top of a body coming in from the bottom edge.
void shoulders(Canvas& c, Color body, float top = 0.78f, float width = 0.42f) {
    // The ellipse is 0.32 high from its centre, so its upper edge lies at top - 0.02, which is
    // 0.76 by default. The rest runs past y = 1, where there are no pixels to paint.
    c.ellipse({0.5f, top + 0.3f}, width, 0.32f, body);
}

void fox(Canvas& c) {
    const Color orange{232, 118, 38}, dark{70, 40, 30};
    shoulders(c, orange);
    c.ellipse({0.5f, 0.98f}, 0.16f, 0.2f, kWhite);
    for (float s : {-1.0f, 1.0f}) {
        // The ears go down before the head, whose polygon then hides their inner corners.
        c.triangle({0.5f + s * 0.36f, 0.06f}, {0.5f + s * 0.12f, 0.3f}, {0.5f + s * 0.4f, 0.42f}, orange);
        c.triangle({0.5f + s * 0.35f, 0.08f}, {0.5f + s * 0.29f, 0.18f}, {0.5f + s * 0.37f, 0.2f}, dark);
    }
    // A wide head narrowing to the muzzle, white cheeks.
    c.polygon({{0.16f, 0.38f}, {0.5f, 0.26f}, {0.84f, 0.38f}, {0.76f, 0.56f}, {0.5f, 0.8f}, {0.24f, 0.56f}}, orange);
    // One outline makes both cheeks: it dips to (0.5, 0.8) and returns through (0.5, 0.82), which
    // leaves orange between them down to a thin join at the muzzle.
    const std::vector<Point> cheeks{{0.2f, 0.54f}, {0.4f, 0.56f}, {0.5f, 0.8f},  {0.6f, 0.56f},
                                    {0.8f, 0.54f}, {0.62f, 0.72f}, {0.5f, 0.82f}, {0.38f, 0.72f}};
    c.polygon(cheeks, kWhite);
    eyes(c, 0.46f, 0.13f, 0.045f);
    // The nose spans y from 0.735 to 0.825 and so covers the join of the cheeks.
    c.circle({0.5f, 0.78f}, 0.045f, kBlack);
}

void cat(Canvas& c) {
    const Color grey{150, 152, 160}, green{120, 190, 70};
    shoulders(c, grey);
    for (float s : {-1.0f, 1.0f}) {
        c.triangle({0.5f + s * 0.34f, 0.08f}, {0.5f + s * 0.1f, 0.28f}, {0.5f + s * 0.38f, 0.4f}, grey);
        c.triangle({0.5f + s * 0.32f, 0.14f}, {0.5f + s * 0.17f, 0.28f}, {0.5f + s * 0.33f, 0.34f}, kPink);
    }
    c.ellipse({0.5f, 0.5f}, 0.32f, 0.27f, grey);
    for (float s : {-1.0f, 1.0f}) {
        c.ellipse({0.5f + s * 0.13f, 0.46f}, 0.055f, 0.065f, green);
        c.ellipse({0.5f + s * 0.13f, 0.46f}, 0.014f, 0.05f, kBlack);
        // Two whiskers a side start at y = 0.63 and end at 0.54 and 0.66, beyond the edge of the
        // head.
        for (float dy : {-0.06f, 0.06f}) {
            c.line({0.5f + s * 0.1f, 0.63f}, {0.5f + s * 0.42f, 0.6f + dy}, 0.008f, kWhite);  // whiskers
        }
    }
    // The lower corner of the nose, (0.5, 0.63), is also where both mouth lines start; move the
    // three together.
    c.triangle({0.45f, 0.57f}, {0.55f, 0.57f}, {0.5f, 0.63f}, kPink);
    c.line({0.5f, 0.63f}, {0.44f, 0.68f}, 0.01f, kBlack);
    c.line({0.5f, 0.63f}, {0.56f, 0.68f}, 0.01f, kBlack);
}

void dog(Canvas& c) {
    const Color brown{176, 120, 70}, ear{100, 62, 36}, tan{236, 206, 160};
    shoulders(c, brown);
    c.ellipse({0.5f, 0.46f}, 0.3f, 0.3f, brown);
    // The ears are painted after the head so that they hang over its sides. The sign of s mirrors
    // the tilt as well, and both lower ends swing outwards.
    for (float s : {-1.0f, 1.0f}) c.ellipse({0.5f + s * 0.3f, 0.46f}, 0.1f, 0.22f, ear, s * -15.0f);
    c.ellipse({0.5f, 0.64f}, 0.17f, 0.13f, tan);
    // The tongue reaches y = 0.82 while the muzzle ends at 0.77, so its tip shows below.
    c.ellipse({0.5f, 0.76f}, 0.05f, 0.06f, Color{226, 80, 90});
    eyes(c, 0.42f, 0.12f, 0.045f);
    c.ellipse({0.5f, 0.58f}, 0.07f, 0.05f, kBlack);
}

void rabbit(Canvas& c) {
    const Color fur{232, 230, 236};
    shoulders(c, fur);
    for (float s : {-1.0f, 1.0f}) {
        c.ellipse({0.5f + s * 0.13f, 0.2f}, 0.08f, 0.22f, fur, s * 8.0f);
        c.ellipse({0.5f + s * 0.13f, 0.22f}, 0.04f, 0.16f, kPink, s * 8.0f);
    }
    c.ellipse({0.5f, 0.58f}, 0.28f, 0.24f, fur);
    eyes(c, 0.54f, 0.12f, 0.04f, Color{150, 40, 60});
    c.triangle({0.46f, 0.64f}, {0.54f, 0.64f}, {0.5f, 0.69f}, kPink);
    c.box({0.5f, 0.75f}, 0.045f, 0.04f, 0.01f, kWhite);
    // The line runs the full height of the white box, 0.71 to 0.79, and splits it into two teeth.
    c.line({0.5f, 0.71f}, {0.5f, 0.79f}, 0.006f, Color{180, 180, 190});
}

void bear(Canvas& c) {
    const Color brown{120, 78, 48}, light{200, 160, 118};
    shoulders(c, brown);
    for (float s : {-1.0f, 1.0f}) {
        c.circle({0.5f + s * 0.25f, 0.22f}, 0.11f, brown);
        c.circle({0.5f + s * 0.25f, 0.22f}, 0.055f, light);
    }
    c.ellipse({0.5f, 0.5f}, 0.32f, 0.3f, brown);
    c.ellipse({0.5f, 0.62f}, 0.14f, 0.11f, light);
    eyes(c, 0.44f, 0.12f, 0.04f);
    c.ellipse({0.5f, 0.58f}, 0.06f, 0.045f, kBlack);
}

void panda(Canvas& c) {
    shoulders(c, kBlack);
    for (float s : {-1.0f, 1.0f}) c.circle({0.5f + s * 0.25f, 0.22f}, 0.1f, kBlack);
    c.ellipse({0.5f, 0.5f}, 0.32f, 0.29f, kWhite);
    for (float s : {-1.0f, 1.0f}) {
        c.ellipse({0.5f + s * 0.13f, 0.47f}, 0.07f, 0.09f, kBlack, s * 30.0f);
        // A white dot stands in for the shared eyes, whose black iris would not show on the black
        // patch.
        c.circle({0.5f + s * 0.13f, 0.46f}, 0.025f, kWhite);
    }
    c.ellipse({0.5f, 0.6f}, 0.05f, 0.035f, kBlack);
    c.line({0.5f, 0.62f}, {0.5f, 0.67f}, 0.008f, kBlack);
}

void pig(Canvas& c) {
    const Color pink{246, 170, 182}, deep{214, 112, 132};
    shoulders(c, pink);
    for (float s : {-1.0f, 1.0f}) {
        c.triangle({0.5f + s * 0.14f, 0.24f}, {0.5f + s * 0.38f, 0.12f}, {0.5f + s * 0.32f, 0.36f}, deep);
    }
    c.ellipse({0.5f, 0.5f}, 0.33f, 0.28f, pink);
    c.ellipse({0.5f, 0.6f}, 0.13f, 0.09f, deep);
    for (float s : {-1.0f, 1.0f}) c.ellipse({0.5f + s * 0.045f, 0.6f}, 0.022f, 0.035f, Color{120, 50, 70});
    eyes(c, 0.42f, 0.14f, 0.035f);
}

void frog(Canvas& c) {
    const Color green{92, 176, 72}, belly{196, 226, 140};
    shoulders(c, green, 0.8f, 0.44f);
    c.ellipse({0.5f, 0.58f}, 0.4f, 0.24f, green);
    for (float s : {-1.0f, 1.0f}) {
        // The bumps are centred at y = 0.34, the top of the head ellipse (0.58 - 0.24), so they
        // rise above it and give the frog its outline.
        c.circle({0.5f + s * 0.2f, 0.34f}, 0.13f, green);
        c.circle({0.5f + s * 0.2f, 0.34f}, 0.09f, kWhite);
        c.circle({0.5f + s * 0.2f, 0.35f}, 0.05f, kBlack);
    }
    c.ellipse({0.5f, 0.7f}, 0.24f, 0.08f, belly);
    c.line({0.3f, 0.6f}, {0.7f, 0.6f}, 0.012f, Color{40, 90, 40});
}

void duck(Canvas& c) {
    const Color yellow{250, 212, 60}, bill{240, 130, 30};
    shoulders(c, yellow, 0.8f);
    c.circle({0.5f, 0.44f}, 0.3f, yellow);
    c.ellipse({0.5f, 0.64f}, 0.2f, 0.07f, bill);
    // The lighter ellipse ends at y = 0.65 and the darker one at 0.71, which leaves a rim that
    // reads as the lower bill.
    c.ellipse({0.5f, 0.6f}, 0.18f, 0.05f, Color{250, 160, 60});
    eyes(c, 0.38f, 0.13f, 0.045f);
    c.ellipse({0.46f, 0.13f}, 0.04f, 0.09f, yellow, -20.0f);
}

void lion(Canvas& c) {
    const Color mane{176, 92, 30}, face{240, 190, 90};
    shoulders(c, face);
    // The mane: a ring of rounded points round the face.
    for (int i = 0; i < 12; ++i) {
        // Twelve steps of 30 degrees close the ring. Neighbouring centres are about 0.155 apart,
        // less than the circles' diameter of 0.24, so they overlap without gaps.
        const float a = static_cast<float>(i) * 3.14159265f / 6.0f;
        c.circle({0.5f + 0.3f * std::cos(a), 0.46f + 0.3f * std::sin(a)}, 0.12f, mane);
    }
    // This disc fills the middle of the ring, and the smaller face then leaves a band of mane
    // round itself.
    c.circle({0.5f, 0.46f}, 0.3f, mane);
    c.ellipse({0.5f, 0.48f}, 0.22f, 0.23f, face);
    eyes(c, 0.42f, 0.09f, 0.035f);
    c.triangle({0.44f, 0.54f}, {0.56f, 0.54f}, {0.5f, 0.6f}, Color{120, 60, 40});
    c.ellipse({0.5f, 0.64f}, 0.09f, 0.05f, Color{250, 230, 190});
}

void cow(Canvas& c) {
    const Color patch{40, 36, 40}, horn{236, 224, 196}, nose{240, 170, 170};
    shoulders(c, kWhite);
    c.ellipse({0.42f, 0.96f}, 0.12f, 0.08f, patch);
    for (float s : {-1.0f, 1.0f}) {
        c.ellipse({0.5f + s * 0.3f, 0.16f}, 0.04f, 0.1f, horn, s * 35.0f);
        c.ellipse({0.5f + s * 0.36f, 0.34f}, 0.12f, 0.06f, patch, s * 20.0f);
    }
    c.ellipse({0.5f, 0.46f}, 0.27f, 0.3f, kWhite);
    c.ellipse({0.4f, 0.36f}, 0.1f, 0.12f, patch, 20.0f);
    c.ellipse({0.5f, 0.66f}, 0.2f, 0.12f, nose);
    for (float s : {-1.0f, 1.0f}) c.ellipse({0.5f + s * 0.08f, 0.66f}, 0.025f, 0.035f, Color{150, 80, 90});
    // The eyes come after the patch, which would otherwise cover the left one.
    eyes(c, 0.44f, 0.11f, 0.04f);
}

// The sample Box model: a cube seen from above one corner.
void box(Canvas& c) {
    const Color top{236, 200, 140}, left{198, 150, 90}, right{160, 112, 62}, tape{120, 80, 40};
    // The three faces share the corner (0.5, 0.48) and their edges meet there, so moving a corner
    // means changing it in each polygon that uses it.
    c.polygon({{0.5f, 0.12f}, {0.88f, 0.3f}, {0.5f, 0.48f}, {0.12f, 0.3f}}, top);
    c.polygon({{0.12f, 0.3f}, {0.5f, 0.48f}, {0.5f, 0.9f}, {0.12f, 0.72f}}, left);
    c.polygon({{0.5f, 0.48f}, {0.88f, 0.3f}, {0.88f, 0.72f}, {0.5f, 0.9f}}, right);
    // The tape joins the midpoints of two opposite edges of the top: (0.12, 0.3) and (0.5, 0.12)
    // give (0.31, 0.21).
    c.line({0.31f, 0.21f}, {0.69f, 0.39f}, 0.02f, tape);
}

}  // namespace

const std::vector<Design>& designs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The names are views of string literals, which live as long. A new icon needs a row
    // here, and the rows' order is the order of listing and writing.
    static const std::vector<Design> all{
        {"Fox", fox}, {"Cat", cat},   {"Dog", dog},   {"Rabbit", rabbit}, {"Bear", bear}, {"Panda", panda},
        {"Pig", pig}, {"Frog", frog}, {"Duck", duck}, {"Lion", lion},     {"Cow", cow},   {"Box", box},
    };
    return all;
}

}  // namespace velmo::icons
