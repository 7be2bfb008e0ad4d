import "./startEarly";
import "./index.css";
import { startInterface } from "./shell/startInterface";

void startInterface(document.getElementById("root")!);
