package com.tenvol.testsupport;

import java.awt.Frame;
import java.awt.datatransfer.DataFlavor;
import java.awt.datatransfer.StringSelection;
import java.awt.datatransfer.Transferable;
import java.awt.datatransfer.UnsupportedFlavorException;
import java.awt.dnd.DnDConstants;
import java.awt.dnd.DragGestureEvent;
import java.awt.dnd.DragSource;
import java.awt.dnd.DragSourceAdapter;
import java.awt.dnd.DragSourceDropEvent;
import java.awt.dnd.DropTarget;
import java.awt.dnd.DropTargetAdapter;
import java.awt.dnd.DropTargetDragEvent;
import java.awt.dnd.DropTargetDropEvent;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Another program's window for the drag-and-drop tests, using the JDK's own XDND: an undecorated
 * frame at x y width height that is either a drop target ("target"), printing what is dropped and
 * the action, or a drag source of a text ("text TEXT") or of files ("files PATH..."), printing how
 * the drag ended. Prints "ready" once the frame is shown.
 */
public final class AwtDragPeer {
    private AwtDragPeer() {}

    public static void main(String[] args) throws Exception {
        int x = Integer.parseInt(args[0]);
        int y = Integer.parseInt(args[1]);
        int width = Integer.parseInt(args[2]);
        int height = Integer.parseInt(args[3]);
        String mode = args[4];
        Frame frame = new Frame("awt-peer");
        frame.setUndecorated(true);
        frame.setBounds(x, y, width, height);
        if (mode.equals("target")) {
            new DropTarget(frame, DnDConstants.ACTION_COPY_OR_MOVE | DnDConstants.ACTION_LINK, new DropTargetAdapter() {
                @Override
                public void dragEnter(DropTargetDragEvent event) {
                    event.acceptDrag(event.getDropAction());
                }

                @Override
                public void drop(DropTargetDropEvent event) {
                    event.acceptDrop(event.getDropAction());
                    Transferable data = event.getTransferable();
                    try {
                        if (data.isDataFlavorSupported(DataFlavor.javaFileListFlavor)) {
                            List<?> files = (List<?>) data.getTransferData(DataFlavor.javaFileListFlavor);
                            List<String> paths = new ArrayList<>();
                            for (Object file : files) {
                                paths.add(((File) file).getPath());
                            }
                            System.out.println("files " + String.join("|", paths));
                        } else {
                            System.out.println("text " + data.getTransferData(DataFlavor.stringFlavor));
                        }
                    } catch (UnsupportedFlavorException | java.io.IOException e) {
                        System.out.println("failed " + e);
                    }
                    System.out.println("action " + event.getDropAction());
                    System.out.flush();
                    event.dropComplete(true);
                }
            });
        } else {
            Transferable offered;
            if (mode.equals("text")) {
                offered = new StringSelection(args[5]);
            } else {
                List<File> files = new ArrayList<>();
                for (String path : Arrays.copyOfRange(args, 5, args.length)) {
                    files.add(new File(path));
                }
                offered = new FileList(files);
            }
            DragSource source = DragSource.getDefaultDragSource();
            source.createDefaultDragGestureRecognizer(frame, DnDConstants.ACTION_COPY_OR_MOVE, (DragGestureEvent event) ->
                event.startDrag(null, offered, new DragSourceAdapter() {
                    @Override
                    public void dragDropEnd(DragSourceDropEvent end) {
                        System.out.println("end " + end.getDropSuccess() + " " + end.getDropAction());
                        System.out.flush();
                    }
                }));
        }
        frame.setVisible(true);
        System.out.println("ready");
        System.out.flush();
    }

    private static final class FileList implements Transferable {
        private final List<File> files;

        FileList(List<File> files) {
            this.files = files;
        }

        @Override
        public DataFlavor[] getTransferDataFlavors() {
            return new DataFlavor[] {DataFlavor.javaFileListFlavor};
        }

        @Override
        public boolean isDataFlavorSupported(DataFlavor flavor) {
            return flavor.equals(DataFlavor.javaFileListFlavor);
        }

        @Override
        public Object getTransferData(DataFlavor flavor) throws UnsupportedFlavorException {
            if (!isDataFlavorSupported(flavor)) {
                throw new UnsupportedFlavorException(flavor);
            }
            return files;
        }
    }
}
