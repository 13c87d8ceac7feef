package com.tenvol.testsupport;

import java.io.IOException;
import java.io.InputStream;

/**
 * Hands out its bytes 1, 2, 3, 1, 2, 3 ... at a time; after the first `end` bytes it either ends or
 * throws an IOException.
 */
public final class ChunkedInputStream extends InputStream {
    private final byte[] data;
    private final int end;
    private final boolean throwsAtEnd;
    private int position;
    private int chunk;

    public ChunkedInputStream(byte[] data, int end, boolean throwsAtEnd) {
        this.data = data;
        this.end = Math.min(end, data.length);
        this.throwsAtEnd = throwsAtEnd;
    }

    @Override
    public int read() throws IOException {
        byte[] one = new byte[1];
        return read(one) < 1 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] buffer) throws IOException {
        if (position == end) {
            if (throwsAtEnd)
                throw new IOException("the stream broke");
            return -1;
        }
        chunk = chunk % 3 + 1;
        int count = Math.min(Math.min(chunk, end - position), buffer.length);
        System.arraycopy(data, position, buffer, 0, count);
        position += count;
        return count;
    }
}
