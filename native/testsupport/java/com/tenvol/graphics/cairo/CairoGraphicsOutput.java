package com.tenvol.graphics.cairo;

/** The natives of the drawing context, declared as the application declares them. */
public final class CairoGraphicsOutput {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoGraphicsOutput() {}

    static native void init();
    static native long create(long surface);
    static native void dispose(long cr);
    static native void save(long cr);
    static native void restore(long cr);
    static native void scale(long cr, double sx, double sy);
    static native void translate(long cr, double tx, double ty);
    static native void rotate(long cr, double angle);
    static native void setColor(long cr, long pattern);
    static native void setColor(long cr, double red, double green, double blue, double alpha);
    static native void setSourceSurface(long cr, long surface, double x, double y);
    static native void setLineWidth(long cr, double width);
    static native void setMiterLimit(long cr, double limit);
    static native void setTolerance(long cr, double tolerance);
    static native void setFillRule(long cr, int rule);
    static native void setLineCap(long cr, int cap);
    static native void setLineJoin(long cr, int join);
    static native void setOperator(long cr, int operator);
    static native void setAntialiasMode(long cr, int mode);
    static native void setDash(long cr, double[] dashes, double offset);
    static native void setFontFace(long cr, long face);
    static native void setFontSize(long cr, double size);
    static native void setScaledFont(long cr, long font);
    static native void newPath(long cr);
    static native void newSubPath(long cr);
    static native void closePath(long cr);
    static native void moveTo(long cr, double x, double y);
    static native void lineTo(long cr, double x, double y);
    static native void relMoveTo(long cr, double dx, double dy);
    static native void relLineTo(long cr, double dx, double dy);
    static native void curveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    static native void relCurveTo(long cr, double x1, double y1, double x2, double y2, double x3, double y3);
    static native void arc(long cr, double x, double y, double radius, double start, double end);
    static native void arcNegative(long cr, double x, double y, double radius, double start, double end);
    static native void rectangle(long cr, double x, double y, double width, double height);
    static native long copyPath(long cr);
    static native long copyPathFlat(long cr);
    static native void appendPath(long cr, long path);
    static native void fill(long cr);
    static native void fillPreserve(long cr);
    static native void stroke(long cr);
    static native void strokePreserve(long cr);
    static native void fillRectangle(long cr, double x, double y, double width, double height, double red,
            double green, double blue, double alpha);
    static native void clip(long cr);
    static native void paint(long cr);
    static native void paintWithAlpha(long cr, double alpha);
    static native void mask(long cr, long surface, double x, double y);
    static native void showText(long cr, String text);
    static native void drawText(long cr, String text, double x, double y, double red, double green, double blue,
            double alpha, int scaleFactor);
    static native com.tenvol.base.geom.DoubleRectangle getClipBounds(long cr);
    static native com.tenvol.base.geom.FloatRectangle getFloatClipBounds(long cr);
    static native com.tenvol.base.geom.DoubleRectangle getStrokeExtents(long cr);
    static native com.tenvol.base.geom.DoubleRectangle getFillExtents(long cr);
    static native com.tenvol.graphics.FontExtents getFontExtents(long cr);
    static native com.tenvol.graphics.TextExtents getTextExtents(long cr, String text);
    static native boolean isInStroke(long cr, double x, double y);
    static native boolean isInFill(long cr, double x, double y);
    static native void convertPositionToSurfacePosition(long cr, com.tenvol.base.geom.DoublePoint point);
}
