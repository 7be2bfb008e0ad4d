import "./startEarly";
import "./index.css";
import { keepFocusClearOfBars } from "./kit/clearOfBars";
import { startInterface } from "./shell/startInterface";

keepFocusClearOfBars();
void startInterface(document.getElementById("root")!);
