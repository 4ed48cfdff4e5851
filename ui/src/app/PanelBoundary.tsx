import { Component, type ComponentChildren } from 'preact';

interface Props {
  children: ComponentChildren;
  /** The data the panel draws; a new value gives the panel another try. */
  resetKey: unknown;
}

/**
 * Keeps a panel fed by server data from taking the rest of the screen (and JUGAR) with it:
 * a panel that cannot be drawn is left out until its data changes.
 */
export class PanelBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static override getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    console.warn(error);
  }

  override componentDidUpdate(previous: Props): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  override render() {
    return this.state.failed ? null : this.props.children;
  }
}
