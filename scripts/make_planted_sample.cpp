// Writes samples/planted_duplicates.igs: a small IGES model with known
// duplicates, for trying `zanitdi dedup` and for its tests.
//   make_planted_sample OUT.igs
// What it holds, by DE number (every entity on level 1 unless noted):
//    1  transformation matrix: translation by (0, 20, 0)
//    3,  5  coincident points                       -> 5 goes
//    7,  9  coincident points on levels 1 and 2     -> both stay
//   11, 13  coincident points, 13 pointed at        -> 11 goes
//   15, 17  coincident points, 15 pointed at, 17 subordinate -> both stay
//   19, 21  a line drawn twice                      -> 21 goes
//   23, 25  a line and the same line reversed       -> 25 goes
//   27, 29  coincident lines on levels 1 and 2      -> both stay
//   31, 33  coincident lines, 33 pointed at         -> 31 goes
//   35, 37  coincident lines, both pointed at       -> both stay
//   39, 41  a line moved by matrix 1 and the line drawn where it lands -> 41 goes
//   43, 45  coincident lines in colours 2 and 3     -> both stay
//   47, 49  the two halves of one circle            -> both stay
//   51, 53  a surface written twice                 -> 53 goes
//   55      another surface                         -> stays
//   57      a group (402) that points at 13, 15, 33, 35 and 37
#include <cstdio>
#include <fstream>
#include <iostream>

#include "iges_builder.h"

using zanitdi_iges::IgesBuilder;

namespace {

int Point(IgesBuilder* b, double x, double y, double z, IgesBuilder::Fields f = {}) {
    if (f.level == 0) f.level = 1;
    return b->Add(116, IgesBuilder::Reals({x, y, z}), f);
}

int Line(IgesBuilder* b, double x1, double y1, double x2, double y2, IgesBuilder::Fields f = {}) {
    if (f.level == 0) f.level = 1;
    return b->Add(110, IgesBuilder::Reals({x1, y1, 0, x2, y2, 0}), f);
}

int Arc(IgesBuilder* b, double cx, double cy, double sx, double sy, double ex, double ey) {
    IgesBuilder::Fields f;
    f.level = 1;
    return b->Add(100, IgesBuilder::Reals({0, cx, cy, sx, sy, ex, ey}), f);
}

// A flat bilinear B-spline patch, 10 x 10 at height z.
int Patch(IgesBuilder* b, double z) {
    IgesBuilder::Fields f;
    f.level = 1;
    std::vector<std::string> p = {"1", "1", "1", "1", "0", "0", "1", "0", "0"};
    for (double v : {0., 0., 1., 1., 0., 0., 1., 1., 1., 1., 1., 1.}) p.push_back(IgesBuilder::Real(v));
    for (double v : {0., 0., z, 10., 0., z, 0., 10., z, 10., 10., z}) p.push_back(IgesBuilder::Real(v));
    for (double v : {0., 1., 0., 1.}) p.push_back(IgesBuilder::Real(v));
    return b->Add(128, p, f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_planted_sample OUT.igs\n";
        return 2;
    }
    IgesBuilder b;
    b.set_resolution(0.001);
    const int move = b.Add(124, IgesBuilder::Reals({1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1, 0}));

    IgesBuilder::Fields level2;
    level2.level = 2;
    IgesBuilder::Fields subordinate;
    subordinate.subordinate = 1;

    Point(&b, 0, 0, 0);
    Point(&b, 0, 0, 0);
    Point(&b, 10, 0, 0);
    Point(&b, 10, 0, 0, level2);
    Point(&b, 20, 0, 0);
    const int point_pointed_at = Point(&b, 20, 0, 0);
    const int point_both_a = Point(&b, 30, 0, 0);
    Point(&b, 30, 0, 0, subordinate);

    Line(&b, 0, 0, 10, 0);
    Line(&b, 0, 0, 10, 0);
    Line(&b, 0, 10, 10, 10);
    Line(&b, 10, 10, 0, 10);
    Line(&b, 0, 30, 10, 30);
    Line(&b, 0, 30, 10, 30, level2);
    Line(&b, 0, 40, 10, 40);
    const int line_pointed_at = Line(&b, 0, 40, 10, 40);
    const int line_both_a = Line(&b, 0, 50, 10, 50);
    const int line_both_b = Line(&b, 0, 50, 10, 50);
    IgesBuilder::Fields moved;
    moved.transform = move;
    Line(&b, 0, 0, 10, 0, moved);
    Line(&b, 0, 20, 10, 20);
    IgesBuilder::Fields colour2, colour3;
    colour2.color = 2;
    colour3.color = 3;
    Line(&b, 0, 60, 10, 60, colour2);
    Line(&b, 0, 60, 10, 60, colour3);
    Arc(&b, 0, 80, 10, 80, -10, 80);
    Arc(&b, 0, 80, -10, 80, 10, 80);

    Patch(&b, 50);
    Patch(&b, 50);
    Patch(&b, 60);

    IgesBuilder::Fields group;
    group.form = 7;  // unordered group without back pointers
    std::vector<std::string> members = {"5"};
    for (int de : {point_pointed_at, point_both_a, line_pointed_at, line_both_a, line_both_b})
        members.push_back(std::to_string(de));
    b.Add(402, members, group);

    std::ofstream out(argv[1], std::ios::binary);
    std::string bytes = b.Build("\n");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
