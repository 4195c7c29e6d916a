// The four shapes of the grid scene's 3D ribbon and the blend between two of them.
//
// Each shape is 1024 points on a shell around the origin (every point lies between 29
// and 61 from it); the shapes differ only in how the points are arranged. The start-up
// builds them once (buildRibbonShapes); the grid scene reads them every frame through
// curvePoint. Demo thread only; nothing allocates.
#pragma once

#include "math/vecmath.h"

constexpr int kRibbonShapeCount = 4;
constexpr int kRibbonPoints = 1024;

// The four shapes, each an array of kRibbonPoints points (static storage).
extern Vec3* const ribbonShapes[kRibbonShapeCount];

// Computes the four shapes into `ribbonShapes`.
void buildRibbonShapes();

// dest = (1 - t) ribbonShapes[k][i] + t ribbonShapes[k + 1][i], t clamped to [0, 1].
// k is limited to 0..2 and i to 0..1023, so a stray index never reads outside the shapes.
void curvePoint(Vec3& dest, int k, int i, float t);
