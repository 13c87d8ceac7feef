// A service server for the handshake test of base::core::Socket, written like the application's
// own server: ServerSocket on the loopback address, DataInputStream and DataOutputStream, wire
// strings read and written by WirePeer's helpers. Used by base_SocketJavaPeer_test.
//
//   java ServicePeer PORT-FILE    listens on 127.0.0.1, writes its port into PORT-FILE, serves
//                                 until killed
//
// Requests by name: type "remote-command" with service "remote-command", and type
// "olvest/kavel_engine_configuration.engine_configuration" with service "engine_configuration",
// are accepted; any other pair is refused with "Unknown service: " + type + "/" + service.
// Requests by id: 258 is accepted, 99 gets the status byte 2, 100 gets the connection closed,
// any other id is refused with "Unknown service id: " + id. After acceptance the peer reads one
// wire string and answers with the wire string "echo: " + that text, then waits for the close.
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
