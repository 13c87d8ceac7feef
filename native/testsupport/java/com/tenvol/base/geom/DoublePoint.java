package com.tenvol.base.geom;

/** The application's point value, rewritten in place by the position conversion. */
public final class DoublePoint {
    public double mX;
    public double mY;

    public DoublePoint(double x, double y) {
        mX = x;
        mY = y;
    }
}
