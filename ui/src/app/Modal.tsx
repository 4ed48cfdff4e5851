import type { ComponentChildren } from 'preact';

interface Props {
  labelledBy: string;
  class?: string;
  children: ComponentChildren;
}

/** The shared dialog frame: a dimmed full-window overlay and a card that rises into place. */
export function Modal({ labelledBy, class: extra, children }: Props) {
  return (
    <div class="modal-overlay">
      <div class={`modal-card ${extra ?? ''}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
        {children}
      </div>
    </div>
  );
}
