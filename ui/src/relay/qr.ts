import qrcode from "qrcode-generator";

/** The link as a QR code: level L, one module of quiet zone, 10 units a module, as an SVG data address. */
export function qrDataUrl(text: string): string {
  const qr = qrcode(0, "L");
  qr.addData(text);
  qr.make();
  return `data:image/svg+xml;utf8,${encodeURIComponent(qr.createSvgTag({ cellSize: 10, margin: 10 }))}`;
}
