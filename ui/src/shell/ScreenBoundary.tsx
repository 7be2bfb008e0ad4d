import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
}

// One failing screen shows a message; the sidebar stays usable. The shell
// gives each screen its own boundary (keyed by screen), so leaving the screen
// clears the failure.
export class ScreenBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("screen failed:", error, info.componentStack);
  }

  render() {
    if (this.state.error) {
      return (
        <div role="alert" className="px-10 py-16 text-[13.5px] text-danger">
          Cet écran a rencontré une erreur : {this.state.error.message}
        </div>
      );
    }
    return this.props.children;
  }
}
