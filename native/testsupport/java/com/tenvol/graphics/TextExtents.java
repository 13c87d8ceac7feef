package com.tenvol.graphics;

/** cairo's text extents, in cairo's order. */
public final class TextExtents {
    public final double xBearing, yBearing, width, height, xAdvance, yAdvance;

    public TextExtents(double xBearing, double yBearing, double width, double height, double xAdvance,
            double yAdvance) {
        this.xBearing = xBearing;
        this.yBearing = yBearing;
        this.width = width;
        this.height = height;
        this.xAdvance = xAdvance;
        this.yAdvance = yAdvance;
    }
}
