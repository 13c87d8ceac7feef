// A service server for the handshake test of base::core::Socket, written like the application's
// own server: ServerSocket on the loopback address, DataInputStream and DataOutputStream, wire
// strings read and written by WirePeer's helpers. Used by base_SocketJavaPeer_test.
//
//   java ServicePeer PORT-FILE [RECORD-FILE]
//                                 listens on 127.0.0.1, writes its port into PORT-FILE, serves
//                                 until killed
//
// Requests by name: type "remote-command" with service "remote-command", and type
// "olvest/kavel_engine_configuration.engine_configuration" with service "engine_configuration",
// are accepted; any other pair is refused with "Unknown service: " + type + "/" + service.
// Requests by id: 258 is accepted, 99 gets the status byte 2, 100 gets the connection closed,
// any other id is refused with "Unknown service id: " + id. After acceptance the peer reads one
// wire string and answers with the wire string "echo: " + that text, then waits for the close.
//
// With RECORD-FILE it is the running application for a second start of the launcher: a
// "remote-command" request is answered as the file RECORD-FILE.answer says when it exists
// ("refuse " + reason: the status byte 1 and the reason; "status " + n: that status byte), else
// accepted; after acceptance every byte up to the client's close is written to RECORD-FILE
// (replaced as a whole, once the connection has ended).
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

public final class ServicePeer {
    static Path record;

    // The launcher's connection: the answer that RECORD-FILE.answer asks for, then its bytes.
    static void serveRemoteCommand(DataInputStream in, DataOutputStream out) throws IOException {
        Path answerFile = Path.of(record + ".answer");
        String answer = Files.exists(answerFile) ? Files.readString(answerFile, StandardCharsets.UTF_8).trim() : "";
        if (answer.startsWith("refuse ")) {
            out.writeByte(1);
            WirePeer.writeString(out, answer.substring(7), false);
            out.flush();
            return;
        }
        if (answer.startsWith("status ")) {
            out.writeByte(Integer.parseInt(answer.substring(7)));
            out.flush();
            return;
        }
        out.writeByte(0);
        out.flush();
        byte[] bytes = in.readAllBytes();
        Path partial = Path.of(record + ".partial");
        Files.write(partial, bytes);
        Files.move(partial, record, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    }

    static void serve(Socket socket) throws IOException {
        try (socket) {
            DataInputStream in = new DataInputStream(new BufferedInputStream(socket.getInputStream()));
            DataOutputStream out = new DataOutputStream(new BufferedOutputStream(socket.getOutputStream()));
            int kind = in.readUnsignedByte();
            String refusal = null;
            if (kind == 2) {
                String type = WirePeer.readString(in, false);
                String service = WirePeer.readString(in, false);
                boolean known = (type.equals("remote-command") && service.equals("remote-command"))
                    || (type.equals("olvest/kavel_engine_configuration.engine_configuration")
                        && service.equals("engine_configuration"));
                if (!known)
                    refusal = "Unknown service: " + type + "/" + service;
                else if (record != null && type.equals("remote-command")) {
                    serveRemoteCommand(in, out);
                    return;
                }
            } else if (kind == 3) {
                int id = in.readInt();
                if (id == 99) {
                    out.writeByte(2);
                    out.flush();
                    return;
                }
                if (id == 100)
                    return;
                if (id != 258)
                    refusal = "Unknown service id: " + id;
            } else {
                return;
            }
            if (refusal != null) {
                out.writeByte(1);
                WirePeer.writeString(out, refusal, false);
                out.flush();
                return;
            }
            out.writeByte(0);
            out.flush();
            String text = WirePeer.readString(in, false);
            WirePeer.writeString(out, "echo: " + text, false);
            out.flush();
            while (in.read() >= 0) {
            }
        }
    }

    public static void main(String[] args) throws IOException {
        ServerSocket server = new ServerSocket(0, 50, InetAddress.getByName("127.0.0.1"));
        Path portFile = Path.of(args[0]);
        if (args.length > 1)
            record = Path.of(args[1]);
        Path partial = Path.of(args[0] + ".partial");
        Files.writeString(partial, Integer.toString(server.getLocalPort()), StandardCharsets.US_ASCII);
        Files.move(partial, portFile, StandardCopyOption.ATOMIC_MOVE);
        for (;;) {
            Socket socket = server.accept();
            new Thread(() -> {
                try {
                    serve(socket);
                } catch (IOException e) {
                    System.err.println("ServicePeer: " + e);
                }
            }).start();
        }
    }
}
