// The Java side of the wire: typed values and wire strings written and read with the JDK's own
// DataOutputStream and DataInputStream, as the application does. Used by base_JavaPeer_test.
//
//   java WirePeer write OUT       writes the reference sequence to OUT
//   java WirePeer echo IN OUT     reads the sequence from IN, checks every value, writes it to OUT
//
// The sequence must match the one in base/core/JavaPeer_test.cpp value for value.
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;

public final class WirePeer {
    static final int[] INTS = {0, 1, -1, 0x01020384, Integer.MIN_VALUE, Integer.MAX_VALUE, 0x80, 0x7F000001};
    static final long[] LONGS = {0L, 0x0102030405060708L, Long.MIN_VALUE, Long.MAX_VALUE, -2L};
    static final float[] FLOATS = {1.5f, -0.0f, Float.MAX_VALUE, Float.MIN_VALUE, Float.NEGATIVE_INFINITY, 0.1f};
    static final boolean[] BOOLS = {true, false};
    static final String[] STRINGS = {
        "", "abc", "\u00e9", "a\u00e9", "\ud83d\ude00", "\u007f",
        "Gr\u00fc\u00dfe, \u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1, \u3053\u3093\u306b\u3061\u306f, "
            + "\u05e9\u05dc\u05d5\u05dd, \ud83d\udc4d\ud83c\udffd \ud834\udd1e",
        "x\ud83d", "\ud800A", "\udc00b",
        "k".repeat(3000), "\u00e9".repeat(1500) + "\ud83c\udfb5",
    };

    // The wire string: a 32-bit header (bit 31 when any unit is 128 or above, low 31 bits the
    // unit count) in the given byte order, then one byte per char or big-endian UTF-16 units.
    static void writeString(DataOutputStream out, String s, boolean littleEndianHeader) throws IOException {
        boolean wide = s.chars().anyMatch(c -> c >= 128);
        int header = s.length() | (wide ? 0x80000000 : 0);
        out.writeInt(littleEndianHeader ? Integer.reverseBytes(header) : header);
        if (wide)
            out.writeChars(s);
        else
            out.writeBytes(s);
    }

    static String readString(DataInputStream in, boolean littleEndianHeader) throws IOException {
        int header = in.readInt();
        if (littleEndianHeader)
            header = Integer.reverseBytes(header);
        int n = header & 0x7FFFFFFF;
        StringBuilder text = new StringBuilder(n);
        if (header < 0) {
            for (int i = 0; i < n; ++i)
                text.append(in.readChar());
        } else {
            for (int i = 0; i < n; ++i)
                text.append((char) in.readUnsignedByte());
        }
        return text.toString();
    }

    static void writeAll(DataOutputStream out) throws IOException {
        for (int v : INTS) {
            out.writeInt(v);
            out.writeInt(Integer.reverseBytes(v));
        }
        for (long v : LONGS)
            out.writeLong(Long.reverseBytes(v));
        for (float v : FLOATS)
            out.writeInt(Integer.reverseBytes(Float.floatToRawIntBits(v)));
        for (boolean v : BOOLS)
            out.writeBoolean(v);
        for (String s : STRINGS)
            writeString(out, s, false);
        for (String s : STRINGS)
            writeString(out, s, true);
    }

    static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("mismatch: " + what);
            System.exit(1);
        }
    }

    static void readAll(DataInputStream in) throws IOException {
        for (int v : INTS) {
            check(in.readInt() == v, "big-endian int " + v);
            check(Integer.reverseBytes(in.readInt()) == v, "little-endian int " + v);
        }
        for (long v : LONGS)
            check(Long.reverseBytes(in.readLong()) == v, "long " + v);
        for (float v : FLOATS)
            check(Integer.reverseBytes(in.readInt()) == Float.floatToRawIntBits(v), "float " + v);
        for (boolean v : BOOLS)
            check(in.readBoolean() == v, "boolean " + v);
        for (boolean littleEndian : new boolean[] {false, true})
            for (String s : STRINGS)
                check(readString(in, littleEndian).equals(s), "string of length " + s.length());
        try {
            in.readByte();
            check(false, "bytes after the sequence");
        } catch (EOFException expected) {
        }
    }

    interface Writer {
        void writeAll(DataOutputStream out) throws IOException;
    }

    interface Reader {
        void readAll(DataInputStream in) throws IOException;
    }

    // The command line every peer answers: "write OUT" writes the sequence, "echo IN OUT" checks the
    // sequence in IN and writes its own to OUT.
    static void serve(String name, String[] args, Writer writer, Reader reader) throws IOException {
        if (args.length == 2 && args[0].equals("write")) {
            try (DataOutputStream out = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(args[1])))) {
                writer.writeAll(out);
            }
        } else if (args.length == 3 && args[0].equals("echo")) {
            try (DataInputStream in = new DataInputStream(new BufferedInputStream(new FileInputStream(args[1])))) {
                reader.readAll(in);
            }
            try (DataOutputStream out = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(args[2])))) {
                writer.writeAll(out);
            }
        } else {
            System.err.println("usage: " + name + " write OUT | " + name + " echo IN OUT");
            System.exit(2);
        }
    }

    public static void main(String[] args) throws IOException {
        serve("WirePeer", args, WirePeer::writeAll, WirePeer::readAll);
    }
}
