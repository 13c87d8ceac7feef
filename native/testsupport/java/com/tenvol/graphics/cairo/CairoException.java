package com.tenvol.graphics.cairo;

/** A failed cairo status. */
public final class CairoException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public CairoException(String message) {
        super(message);
    }
}
