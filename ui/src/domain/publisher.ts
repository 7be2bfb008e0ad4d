// The publisher's site name, set once for the whole program in publisher.json
// (the native build reads the same file).
import publisher from "../../../publisher.json";

export const publisherSite: string = publisher.siteName;
