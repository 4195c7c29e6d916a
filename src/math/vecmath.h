// Vectors and 3 x 3 matrices for the show's 3D parts: the ribbon of the grid scene and
// the morphing star object.
//
// Conventions, used throughout:
//   - every value is a double; angles are in radians;
//   - vectors are row vectors: a point v is transformed as v x M (the matrix on the right);
//   - matrices are row-major: m[r][c] is row r, column c;
//   - so for M = A x B, v x M applies A first and then B: rotationX(a) x rotationY(b) x
//     rotationZ(c) turns a point about x, then about y, then about z.
// Plain value types and pure functions; any thread may use them (the show uses them on
// the demo thread only). Nothing here allocates.
#pragma once

// A point or direction: three doubles. Default construction leaves the values unset,
// as for a built-in type, so arrays of points cost nothing to create.
struct Vec3 {
    double x;
    double y;
    double z;

    Vec3() = default;
    constexpr Vec3(double x0, double y0, double z0) : x(x0), y(y0), z(z0) {}
};

// A 3 x 3 matrix stored as three rows. Default construction leaves the values unset.
struct Matrix3 {
    double m[3][3];

    Matrix3() = default;
    // Takes the nine values row by row: m00, m01, m02, m10, m11, m12, m20, m21, m22.
    constexpr Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
                      double m20, double m21, double m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    // dest = this x b. The product is formed in a temporary, so dest may be this or b.
    Matrix3& multiply(Matrix3& dest, const Matrix3& b) const;

    // dest = v x this (v a row vector). dest may be v itself.
    Vec3& transform(Vec3& dest, const Vec3& v) const;
};

// Rotation about the x axis: [[1, 0, 0], [0, cos, sin], [0, -sin, cos]].
Matrix3 rotationX(double angle);
// Rotation about the y axis: [[cos, 0, -sin], [0, 1, 0], [sin, 0, cos]].
Matrix3 rotationY(double angle);
// Rotation about the z axis: [[cos, sin, 0], [-sin, cos, 0], [0, 0, 1]].
Matrix3 rotationZ(double angle);

// dest = a + b, component by component.
void add(const Vec3& a, const Vec3& b, Vec3& dest);

// (1 - t) a + t b, with t first clamped to [0, 1].
Vec3 lerp(const Vec3& a, const Vec3& b, float t);
