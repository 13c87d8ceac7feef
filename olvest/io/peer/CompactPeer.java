// The Java side of the compact binary encoding's values: ints, longs, floats, doubles and strings,
// and arrays of them, written and read with the JDK's DataOutputStream and DataInputStream as the
// application does. Compiled with base/peer/WirePeer.java, whose wire-string helpers it uses. Used
// by olvest_io's CompactBinaryJavaPeer test.
//
//   java CompactPeer write OUT       writes the reference sequence to OUT
//   java CompactPeer echo IN OUT     reads the sequence from IN, checks every value, writes it to OUT
//
// The sequence must match the one in olvest/io/CompactBinaryJavaPeer_test.cpp value for value.
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.IOException;

public final class CompactPeer {
    static final int[] INTS = {0, 1, -1, 21, 0x01020384, Integer.MIN_VALUE, Integer.MAX_VALUE};
    static final long[] LONGS = {0L, 1L, -2L, 0x0102030405060708L, Long.MIN_VALUE, Long.MAX_VALUE};
    // NaN only in its canonical form: DataOutputStream writes every NaN as that one.
    static final float[] FLOATS = {0.0f, -0.0f, 1.5f, 0.1f, Float.MAX_VALUE, Float.MIN_VALUE,
        Float.MIN_NORMAL, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, Float.NaN};
    static final double[] DOUBLES = {0.0, -0.0, 1.5, 0.1, -1e300, Double.MAX_VALUE, Double.MIN_VALUE,
        Double.MIN_NORMAL, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.NaN};
    static final String[] STRINGS = {"", "a", "ab", "node", "\u00e9t\u00e9", "\u20ac uro",
        "\ud83c\udfb9 keys", "\u007f", "\u0080", "k".repeat(300)};

    static void writeAll(DataOutputStream out) throws IOException {
        for (int v : INTS)
            out.writeInt(v);
        for (long v : LONGS)
            out.writeLong(v);
        for (float v : FLOATS)
            out.writeFloat(v);
        for (double v : DOUBLES)
            out.writeDouble(v);
        for (String s : STRINGS)
            WirePeer.writeString(out, s, false);
        out.writeInt(DOUBLES.length);
        for (double v : DOUBLES)
            out.writeDouble(v);
        out.writeInt(STRINGS.length);
        for (String s : STRINGS)
            WirePeer.writeString(out, s, false);
    }

    static void readAll(DataInputStream in) throws IOException {
        for (int v : INTS)
            WirePeer.check(in.readInt() == v, "int " + v);
        for (long v : LONGS)
            WirePeer.check(in.readLong() == v, "long " + v);
        for (float v : FLOATS)
            WirePeer.check(Float.floatToRawIntBits(in.readFloat()) == Float.floatToRawIntBits(v), "float " + v);
        for (double v : DOUBLES)
            WirePeer.check(Double.doubleToRawLongBits(in.readDouble()) == Double.doubleToRawLongBits(v),
                "double " + v);
        for (String s : STRINGS)
            WirePeer.check(WirePeer.readString(in, false).equals(s), "string of length " + s.length());
        WirePeer.check(in.readInt() == DOUBLES.length, "double array count");
        for (double v : DOUBLES)
            WirePeer.check(Double.doubleToRawLongBits(in.readDouble()) == Double.doubleToRawLongBits(v),
                "double array element " + v);
        WirePeer.check(in.readInt() == STRINGS.length, "string array count");
        for (String s : STRINGS)
            WirePeer.check(WirePeer.readString(in, false).equals(s), "string array element of length " + s.length());
        try {
            in.readByte();
            WirePeer.check(false, "bytes after the sequence");
        } catch (EOFException expected) {
        }
    }

    public static void main(String[] args) throws IOException {
        WirePeer.serve("CompactPeer", args, CompactPeer::writeAll, CompactPeer::readAll);
    }
}
