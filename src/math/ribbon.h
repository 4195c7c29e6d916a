// The four shapes of the grid scene's 3D ribbon and the blend between two of them.
//
// Each shape is 1024 points on a shell around the origin (every point lies between 29
// and 61 from it); the shapes differ only in how the points are arranged. The start-up
// builds them once (buildRibbonShapes) into the show's read-only assets; the grid scene
// reads them every frame through curvePoint. Nothing allocates.
#pragma once

#include "math/vecmath.h"

constexpr int kRibbonShapeCount = 4;
constexpr int kRibbonPoints = 1024;

// The four shapes: shapes[k][i] is point i of shape k.
struct RibbonShapes {
    Vec3 points[kRibbonShapeCount][kRibbonPoints];

    const Vec3* operator[](int k) const { return points[k]; }
};

// Computes the four shapes.
void buildRibbonShapes(RibbonShapes& shapes);

// dest = (1 - t) shapes[k][i] + t shapes[k + 1][i], t clamped to [0, 1]. k is limited
// to 0..2 and i to 0..1023, so a stray index never reads outside the shapes.
void curvePoint(const RibbonShapes& shapes, Vec3& dest, int k, int i, float t);
