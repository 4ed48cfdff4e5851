import './vulkan.css';
import { Check, CircleAlert, LoaderCircle, MonitorCog, X, Zap } from 'lucide-preact';
import { Modal } from '../app/Modal';
import type { VulkanBinaryState, VulkanConfig, VulkanSupport } from '../native/types';
import { THREAD_CHOICES } from './slice';

interface ButtonProps {
  hasSelection: boolean;
  optimized: boolean;
  onClick(): void;
}

export function VulkanButton({ hasSelection, optimized, onClick }: ButtonProps) {
  const title = !hasSelection
    ? 'Selecciona un juego de la biblioteca para configurar Vulkan.'
    : optimized
      ? 'Vulkan y configuracion grafica aplicados. Click para reiniciar y desactivar todo.'
      : 'Configuracion de Vulkan y graficos';
  return (
    <button
      type="button"
      class={`vulkan-button${optimized ? ' applied' : ''}`}
      title={title}
      disabled={!hasSelection}
      onClick={onClick}
    >
      <MonitorCog size={14} />
      Vulkan
    </button>
  );
}

interface Props {
  config: VulkanConfig;
  support: VulkanSupport | null;
  binary: VulkanBinaryState | null;
  checking: boolean;
  saving: boolean;
  error: string | null;
  switchable: boolean;
  onEdit(patch: Partial<VulkanConfig>): void;
  onSave(): void;
  onClose(): void;
}

function Option(props: {
  label: string;
  description: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
}) {
  return (
    <label class={`vulkan-option${props.disabled ? ' locked' : ''}`}>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(event) => props.onChange((event.currentTarget as HTMLInputElement).checked)}
      />
      <span>
        <strong>{props.label}</strong>
        <small>{props.description}</small>
      </span>
    </label>
  );
}

function ThreadChoice(props: { label: string; description: string; value: number; onChange(value: number): void }) {
  return (
    <label class="vulkan-choice">
      <span>
        <strong>{props.label}</strong>
        <small>{props.description}</small>
      </span>
      <select
        value={String(props.value)}
        onChange={(event) => props.onChange(Number((event.currentTarget as HTMLSelectElement).value))}
      >
        {THREAD_CHOICES.map((choice) => (
          <option key={choice.value} value={String(choice.value)}>
            {choice.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function VulkanDialog(props: Props) {
  const { config, support, binary, checking, saving, error } = props;
  return (
    <Modal labelledBy="vulkan-title" class="vulkan-card">
      <header class="dialog-header">
        <span class="dialog-badge">
          <Zap size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="vulkan-title">Configuracion Vulkan</h2>
          <p>Renderizador DXVK para los clientes del juego</p>
        </div>
        <button type="button" class="icon-button" aria-label="Cerrar" onClick={props.onClose}>
          <X size={16} />
        </button>
      </header>
      <div class="dialog-body vulkan-body">
        {checking ? (
          <div class="status-box neutral">
            <LoaderCircle size={16} class="spin" />
            <span>Verificando soporte Vulkan del sistema...</span>
          </div>
        ) : support ? (
          <div class={`status-box ${support.supported ? 'good' : 'bad'}`} data-testid="vulkan-support">
            {support.supported ? <Check size={16} /> : <CircleAlert size={16} />}
            <span>
              <strong>{support.supported ? 'Soporte Vulkan detectado' : 'Vulkan no disponible'}</strong>
              <span>{support.reason}</span>
              {support.gpuName ? <span>{`GPU: ${support.gpuName}`}</span> : null}
              {support.dxvkVersion ? (
                <span>{`DXVK ${support.dxvkVersion} — Vulkan ${support.vulkanVersion ?? ''}`}</span>
              ) : null}
            </span>
          </div>
        ) : null}
        {checking ? null : (
          <div class={`status-box ${binary?.available ? 'good' : 'bad'}`} data-testid="vulkan-binary">
            {binary?.available ? <Check size={16} /> : <CircleAlert size={16} />}
            <span>
              <strong>{binary?.available ? 'Binario DXVK disponible' : 'Binario DXVK no encontrado'}</strong>
              <span>
                {binary?.available
                  ? 'Se aplica automaticamente al cliente al pulsar Jugar.'
                  : `Falta d3d9.dll en: ${binary?.path || 'la carpeta del launcher'}.`}
              </span>
            </span>
          </div>
        )}
        <div class="option-group">
          <Option
            label="Optimizar configuracion grafica"
            description={
              config.graphicsOptimized
                ? 'Aplicada: ajusta MSAA/glow off, sombras medias, distancia alta y sin cap de FPS. Puedes cambiarlo libremente en el juego.'
                : 'Aplica una sola vez: FPS altos sin perder calidad (MSAA y glow off, sombras medias, distancia de dibujado alta, sin cap de FPS).'
            }
            checked={config.graphicsOptimized}
            onChange={(graphicsOptimized) => props.onEdit({ graphicsOptimized })}
          />
        </div>
        <div class="option-group">
          <Option
            label="Usar Vulkan al jugar"
            description="Reemplaza Direct3D 9 por Vulkan (DXVK). Mejora FPS y estabilidad en GPUs modernas."
            checked={config.enabled}
            disabled={!props.switchable}
            onChange={(enabled) => props.onEdit({ enabled })}
          />
          {config.enabled ? (
            <>
              <Option
                label="Ocultar GPU integrada"
                description="En equipos con GPU hibrida, fuerza el uso de la GPU dedicada (NVIDIA/AMD)."
                checked={config.hideIntegratedGraphics}
                onChange={(hideIntegratedGraphics) => props.onEdit({ hideIntegratedGraphics })}
              />
              <ThreadChoice
                label="Hilos de compilacion de shaders"
                description="0 = automatico. Valores altos reducen tirones pero consumen mas CPU."
                value={config.numCompilerThreads}
                onChange={(numCompilerThreads) => props.onEdit({ numCompilerThreads })}
              />
              <ThreadChoice
                label="Hilos de compilacion en segundo plano"
                description="Compila shaders en paralelo mientras juegas. Reduce mas los tirones en zonas nuevas."
                value={config.numAsyncThreads}
                onChange={(numAsyncThreads) => props.onEdit({ numAsyncThreads })}
              />
            </>
          ) : null}
        </div>
        <p class="dashed-note">
          La configuracion de Vulkan se aplica al pulsar Jugar en todos los clientes (WotLK, Cataclysm y Pandaria). El
          realmlist se mantiene siempre actualizado.
        </p>
        {error ? (
          <div class="error-box" role="alert">
            {error}
          </div>
        ) : null}
        <div class="dialog-buttons">
          <button type="button" class="btn btn-quiet" disabled={saving} onClick={props.onClose}>
            Cerrar
          </button>
          <button type="button" class="btn btn-gold" disabled={saving} onClick={props.onSave}>
            {saving ? (
              <>
                <LoaderCircle size={16} class="spin" />
                GUARDANDO...
              </>
            ) : (
              'GUARDAR'
            )}
          </button>
        </div>
      </div>
    </Modal>
  );
}
