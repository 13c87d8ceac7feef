package com.tenvol.graphics.cairo;

/** Loops of drawing natives run from Java, as the application calls them, for the benchmarks. */
public final class DrawingLoops {
    private DrawingLoops() {}

    static void fillRectangles(long cr, int count) {
        for (int i = 0; i < count; ++i)
            CairoGraphicsOutput.fillRectangle(cr, i % 50, i % 30, 8, 6, 0.2, 0.4, 0.6, 1.0);
    }

    static void drawTexts(long cr, String text, int count) {
        for (int i = 0; i < count; ++i)
            CairoGraphicsOutput.drawText(cr, text, 2.0, 14.0, 0.1, 0.1, 0.1, 1.0, 1);
    }
}
