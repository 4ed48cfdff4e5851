import { Component, type ComponentChildren } from 'preact';
import { IMAGES } from '../state/catalogue';

interface Props {
  children: ComponentChildren;
  onRetry?: () => void;
}

interface State {
  error: Error | null;
}

/** Replaces a broken interface with a way back; downloads and clients run natively and go on. */
export class CrashScreen extends Component<Props, State> {
  override state: State = { error: null };

  static override getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown): void {
    console.error(error);
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    const retry = this.props.onRetry ?? (() => window.location.reload());
    return (
      <div class="crash" role="alert">
        <div class="crash-card">
          <img class="crash-icon" src={IMAGES.icon} alt="" width={96} height={64} />
          <h1>Algo salio mal</h1>
          <p>Ocurrio un error inesperado en la interfaz. Tu descarga y tu cliente no se ven afectados.</p>
          <pre class="crash-message">{error.message}</pre>
          <button type="button" class="btn btn-brand" onClick={retry}>
            REINTENTAR
          </button>
        </div>
      </div>
    );
  }
}

/** Shown when the page is opened outside the launcher's window: there is nothing to talk to. */
export function NoShellScreen() {
  return (
    <div class="crash" role="alert">
      <div class="crash-card">
        <img class="crash-icon" src={IMAGES.icon} alt="" width={96} height={64} />
        <h1>No se encontro el launcher</h1>
        <p>
          Esta pagina es la interfaz de Ironvale Launcher y solo funciona dentro de su ventana. Abre el launcher desde su
          acceso directo para jugar, descargar clientes y ver las noticias del servidor.
        </p>
      </div>
    </div>
  );
}
